// How soon a finished Workspace Code job shows in the open conversation: from
// the job's "finished" event reaching the page (sent once the worker has
// recorded the outcome) to its result message in the message list. The Chief
// of Staff is played by the hosted-chat stand-in and fake `codex` agents do
// the work. Printed rather than asserted: run with BRIVET_BENCH=1
// (scripts/bench.sh); the goal is 500 ms.
import { By, until } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { GPT_5_ROUTE, consoleCall, makeHome, seedModelRoutes, startApp, type App, type Home } from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { followTaskLines, prepareAgentHome, prepareSourceCheckout } from './support/agentHome';

const ROUTE = 'openai/gpt-5';
const rounds = 5;

describe.runIf(process.env.BRIVET_BENCH === '1')('supervisor tools benchmark', () => {
  let home: Home;
  let app: App;
  let chat: HostedChat;
  let dm: string;

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    prepareAgentHome(home);
    prepareSourceCheckout(home);
    followTaskLines(home);
    seedModelRoutes(home, { openrouter: GPT_5_ROUTE });
    app = await startApp(home);
    await app.driver.wait(
      async () =>
        (await app.driver.executeScript<string | null>('return localStorage.getItem("brivet.workspace.local.v1")')) !==
        null,
      20_000,
    );
    const chief = await app.driver.executeScript<string>(
      'return JSON.parse(localStorage.getItem("brivet.workspace.local.v1")).state.workspace.chiefOfStaffId',
    );
    await consoleCall(app.driver, 'setSoul', chief, 'gpt-5', []);
    dm = await consoleCall<string>(app.driver, 'openDirectMessage', chief);
    const isAssessment = (body: Record<string, unknown>) =>
      JSON.stringify(body.messages ?? '').includes('Assess whether the user');
    chat.answer(ROUTE, streamedReply(JSON.stringify({ action: 'respond', body: 'Noted.' })));
    chat.answerWhen(ROUTE, isAssessment, streamedReply(JSON.stringify({ status: 'complete', summary: 'Done.' })));
    // Each agent waits two seconds, so its result comes after the turn that queued it has ended.
    for (let round = 0; round < rounds; round++) {
      const task = `Round ${round}.\nsleep 2\nwrite round-${round}.txt\nreport Round ${round} is patched.\n`;
      chat.answerWhen(
        ROUTE,
        (body) => !isAssessment(body) && JSON.stringify(body.messages).includes(`bench round ${round}"`),
        streamedReply(JSON.stringify({ action: 'chief_tool', request: { tool: 'start_code', task } })),
      );
    }
    await (await app.driver.wait(until.elementLocated(By.id(`sidebar-conversation-${dm}`)), 20_000)).click();
    await app.driver.wait(until.elementLocated(By.id('composer-input')), 10_000);
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  it('measures the finished event to the result message in the open conversation', async () => {
    await app.driver.manage().setTimeouts({ script: 180_000 });
    const figures = await app.driver.executeAsyncScript<number[] | string>(
      `const [dm, rounds, done] = arguments;
       (async () => {
         const shown = [];
         for (let round = 0; round < rounds; round++) {
           const marker = 'Round ' + round + ' is patched.';
           let finishedAt;
           const stop = window.__brivetHost.listen('chief-of-staff://job', (job) => {
             if (job.status === 'finished' && (job.result ?? '').includes(marker)) finishedAt ??= performance.now();
           });
           const appeared = new Promise((resolve) => {
             const list = document.body;
             const look = () => [...list.querySelectorAll('article')].some((article) =>
               article.textContent.includes('Patch ready for review.') && article.textContent.includes(marker));
             const observer = new MutationObserver(() => {
               if (look()) { observer.disconnect(); resolve(performance.now()); }
             });
             observer.observe(list, { childList: true, subtree: true, characterData: true });
           });
           await window.brivet.sendMessage(dm, 'CoS, please patch bench round ' + round);
           const at = await appeared;
           stop();
           shown.push(at - finishedAt);
         }
         return shown;
       })().then(done, (error) => done(String(error)));`,
      dm,
      rounds,
    );
    if (typeof figures === 'string') throw new Error(figures);
    const sorted = [...figures].sort((a, b) => a - b);
    const round = (value: number) => Math.round(value * 10) / 10;
    console.log(
      `supervisor tools benchmark ${JSON.stringify({
        jobs: rounds,
        resultShownMedianMs: round(sorted[Math.floor(sorted.length / 2)]!),
        resultShownMaxMs: round(sorted.at(-1)!),
        goalMs: 500,
      })}`,
    );
    // Five turns, each with an agent that works two seconds: a loaded machine takes longer than the default limit.
  }, 240_000);
});
