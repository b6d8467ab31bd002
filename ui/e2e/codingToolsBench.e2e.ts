// How soon a line a Brivet's coding tool prints on an SSH host reaches the
// conversation: the tool on the loopback host prints an agent message as soon
// as the benchmark lets it, and the time runs until the conversation's state
// holds that text as the run's output. Printed rather than asserted: run with
// BRIVET_BENCH=1 (scripts/bench.sh).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { invokeInPage, makeHome, seedModelRoutes, startApp, type App, type Home } from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { prepareAgentHome } from './support/agentHome';
import { openGeneral, send, storedScope, type Scope } from './support/conversationPage';
import { sshdInstalled, startLoopbackSsh, type LoopbackSsh } from './support/loopbackSsh';

const ROUTE = 'openai/gpt-5';
const BRIVET = 'brivet-persephone';
const ROUNDS = 5;

const codexSays = (text: string) =>
  `say ${JSON.stringify({ type: 'item.completed', item: { type: 'agent_message', text } })}`;

describe.runIf(process.env.BRIVET_BENCH === '1' && sshdInstalled)('coding tools benchmark', () => {
  let chat: HostedChat;
  let home: Home;
  let ssh: LoopbackSsh;
  let app: App;
  let scope: Scope;

  async function call<T = unknown>(name: string, args: Record<string, unknown>): Promise<T> {
    const answer = await invokeInPage(app.driver, name, args);
    if (!answer.ok) throw new Error(`${name}: ${String(answer.error)}`);
    return answer.value as T;
  }

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    prepareAgentHome(home);
    ssh = await startLoopbackSsh(home);
    seedModelRoutes(home, { openrouter: { 'gpt-5': { provider: 'OpenAI', openrouterId: ROUTE } } });
    app = await startApp(home);
    scope = await storedScope(app.driver);
    await openGeneral(app.driver);
    const synced = await call<{ brivet: Record<string, unknown>; revision: string }[]>('brivet_versions_sync', {
      scope,
      brivets: [],
    });
    const record = synced.find((entry) => entry.brivet.id === BRIVET)!;
    await call('brivet_version_save', {
      scope,
      brivet: { ...record.brivet, tools: [{ tool: 'codex' }] },
      expected: record.revision,
      message: 'Coding tools',
    });
    const granted = await call<{ brivets: Record<string, { directories: { id: string }[] }> }>('change_projects', {
      scope,
      change: {
        kind: 'addRemoteDirectory',
        owner: { kind: 'brivet', id: BRIVET },
        host: ssh.alias,
        path: ssh.repository,
      },
    });
    const directoryId = granted.brivets[BRIVET]!.directories.at(-1)!.id;
    await call('change_projects', { scope, change: { kind: 'setWorkingDirectory', brivetId: BRIVET, directoryId } });
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    ssh?.stop();
    home?.remove();
  });

  it('measures a host line to the conversation', async () => {
    const gate = (round: number) => join(home.root, `bench-go-${round}`);
    const steps = Array.from(
      { length: ROUNDS },
      (_, round) => `wait ${gate(round)}\n${codexSays(`bench line ${round}`)}`,
    );
    chat.answer(ROUTE, streamedReply(`@codex ${steps.join('\n')}`));
    await send(app.driver, '@persephone print the bench lines');
    await app.driver.manage().setTimeouts({ script: 60_000 });
    const untilOutput = (text: string) =>
      app.driver.executeAsyncScript<number>(
        `const [text, done] = arguments;
         const look = () => window.brivet.conversation('channel-general').then((state) => {
           const seen = Object.values(state.remoteRuns).some((run) => run && run.output === text);
           if (seen) done(Date.now()); else setTimeout(look, 10);
         });
         look();`,
        text,
      );
    // The run must be on the host before the first round starts.
    await app.driver.executeAsyncScript(
      `const done = arguments[0];
       const look = () => window.brivet.conversation('channel-general').then((state) =>
         Object.values(state.remoteRuns).some((run) => run && run.status === 'running') ? done() : setTimeout(look, 20));
       look();`,
    );
    const delays: number[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      const printedAt = Date.now();
      writeFileSync(gate(round), '');
      delays.push((await untilOutput(`bench line ${round}`)) - printedAt);
    }
    delays.sort((a, b) => a - b);
    console.log(
      `coding tools benchmark ${JSON.stringify({
        remoteLineToConversationMs: { median: delays[Math.floor(ROUNDS / 2)], max: delays.at(-1) },
        goalMs: 4000,
      })}`,
    );
  }, 120_000);
});
