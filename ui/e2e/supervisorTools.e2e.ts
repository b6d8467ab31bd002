// The Chief of Staff's supervisor tools in the running window: the hosted-chat
// stand-in plays the Chief (each answer chosen by the request it is given),
// fake `codex` agents do the coding work in real checkouts, and the owner
// talks to the Chief in its direct messages: a job is queued, reported back
// into the conversation and hands the waiting task its result; it is
// followed, cancelled and retried from the conversation; a report is assigned
// and a session link saved; the turn's tool budget holds; and an owner's
// message to another Brivet offers no supervisor tool.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  GPT_5_ROUTE,
  consoleCall,
  invokeInPage,
  makeHome,
  photographBothModes,
  seedModelRoutes,
  startApp,
  type App,
  type Home,
} from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { messageArticle, send } from './support/conversationPage';
import { followTaskLines, prepareAgentHome, prepareSourceCheckout } from './support/agentHome';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

const ROUTE = 'openai/gpt-5';
const HERMES = 'brivet-hermes';
const SUPERVISOR_TEXT = 'You have supervisor tools for the current owner';

type Body = Record<string, unknown>;
interface Job {
  id: string;
  sourceId: string;
  status: string;
  attempt: number;
}
interface Task {
  sourceMessageId: string;
  status: string;
  pendingJobId?: string;
}

const messagesOf = (body: Body) => (body.messages ?? []) as { role: string; content: string }[];
const last = (body: Body, role: string) =>
  messagesOf(body)
    .filter((message) => message.role === role)
    .at(-1)?.content ?? '';
const isAssessment = (body: Body) => JSON.stringify(body.messages ?? '').includes('Assess whether the user');
const isTurn = (body: Body) => !isAssessment(body);
const chiefCall = (request: Record<string, unknown>) =>
  streamedReply(JSON.stringify({ action: 'chief_tool', request }));
const respond = (text: string) => streamedReply(JSON.stringify({ action: 'respond', body: text }));

describe('supervisor tools in a conversation', () => {
  let home: Home;
  let app: App;
  let chat: HostedChat;
  let scope: WorkspaceScope;
  let chief: string;
  let dm: string;

  async function call<T>(name: string, args: Record<string, unknown>): Promise<T> {
    const answer = await invokeInPage(app.driver, name, args);
    if (!answer.ok) throw new Error(String(answer.error));
    return answer.value as T;
  }

  /** Answers the Chief's turn for the owner message that says `words`. */
  function whenOwnerSays(words: string, answer: ReturnType<typeof streamedReply>): void {
    chat.answerWhen(ROUTE, (body) => isTurn(body) && last(body, 'user').includes(words), answer);
  }

  /** Answers the step after the Chief's own call of `tool`. */
  function afterTool(tool: string, answer: ReturnType<typeof streamedReply>): void {
    chat.answerWhen(ROUTE, (body) => isTurn(body) && last(body, 'assistant').includes(`"tool":"${tool}"`), answer);
  }

  async function jobs(): Promise<Job[]> {
    return call<Job[]>('list_chief_jobs', { scope, conversationId: dm });
  }

  async function waitFor<T>(what: string, probe: () => Promise<T | undefined>, ms = 40_000): Promise<T> {
    let found: T | undefined;
    await app.driver.wait(async () => (found = await probe()) !== undefined, ms, `timed out waiting for ${what}`);
    return found!;
  }

  async function tasks(): Promise<Task[]> {
    const key = `brivet:tasks:v1:${encodeURIComponent(JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId]))}`;
    const text = await app.driver.executeScript<string | null>('return localStorage.getItem(arguments[0])', key);
    return JSON.parse(text ?? '[]') as Task[];
  }

  /** The owner writes in the open conversation, as a person would; resolves with the saved message's id. */
  async function ownerWrites(text: string): Promise<string> {
    await send(app.driver, text);
    await messageArticle(app.driver, text);
    return waitFor(`the saved message "${text}"`, async () => {
      const state = await consoleCall<{ messages: { id: string; body: string; status: string }[] }>(
        app.driver,
        'conversation',
        dm,
      );
      return state.messages.find((message) => message.body === text && message.status === 'sent')?.id;
    });
  }

  async function jobFor(sourceId: string): Promise<Job> {
    return waitFor(`the job of ${sourceId}`, async () => (await jobs()).find((job) => job.sourceId === sourceId));
  }

  const requestsSince = (count: number) => chat.requests.slice(count).map((request) => request.body);

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    prepareAgentHome(home);
    prepareSourceCheckout(home);
    followTaskLines(home);
    seedModelRoutes(home, { openrouter: GPT_5_ROUTE });
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
    chief = await app.driver.executeScript<string>(
      'return JSON.parse(localStorage.getItem("brivet.workspace.local.v1")).state.workspace.chiefOfStaffId',
    );
    await consoleCall(app.driver, 'setSoul', chief, 'gpt-5', []);
    dm = await consoleCall<string>(app.driver, 'openDirectMessage', chief);
    chat.answer(ROUTE, respond('Noted.'));
    chat.answerWhen(ROUTE, isAssessment, streamedReply(JSON.stringify({ status: 'complete', summary: 'Done.' })));
    const card = await app.driver.wait(until.elementLocated(By.id(`sidebar-conversation-${dm}`)), 20_000);
    await card.click();
    await app.driver.wait(until.elementLocated(By.id('composer-input')), 10_000);
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  it('queues a job, keeps the task waiting, and posts the patch with its checkout when the agent is done', async () => {
    whenOwnerSays(
      'please fix the failing test',
      chiefCall({
        tool: 'start_code',
        task: 'Fix the failing test.\nwrite fixed.txt\nreport The failing test passes now.\n',
      }),
    );
    const request = await ownerWrites('CoS, please fix the failing test');
    await messageArticle(app.driver, 'I’ve queued the coding work and will report the outcome here.');
    expect(chat.requests.some((sent) => (messagesOf(sent.body)[0]?.content ?? '').includes(SUPERVISOR_TEXT))).toBe(
      true,
    );
    const job = await jobFor(request);
    expect((await tasks()).find((task) => task.sourceMessageId === request)).toMatchObject({ pendingJobId: job.id });

    const result = await messageArticle(app.driver, 'Patch ready for review.');
    expect(await result.getAttribute('textContent')).toContain('The failing test passes now.');
    const checkout = await result.findElement(By.css('pre code'));
    expect((await checkout.getAttribute('textContent')).trim()).toMatch(new RegExp(`/${job.id}/attempt-1$`));
    const done = await waitFor('the task to finish', async () =>
      (await tasks()).find((task) => task.sourceMessageId === request && task.status === 'complete'),
    );
    expect(done.pendingJobId).toBeUndefined();
    await photographBothModes(app.driver, 'supervisor-job-result');
  });

  it('reads a job’s status and logs, cancels it and retries it from the conversation', async () => {
    const [first] = await jobs();
    whenOwnerSays('how is that job doing', chiefCall({ tool: 'job_status', jobId: first!.id }));
    afterTool('job_status', chiefCall({ tool: 'job_logs', jobId: first!.id }));
    afterTool('job_logs', respond('It finished, and its error log is empty.'));
    const before = chat.requests.length;
    await ownerWrites('CoS, how is that job doing? Check its logs too.');
    await messageArticle(app.driver, 'It finished, and its error log is empty.');
    const results = requestsSince(before).map((body) => last(body, 'user'));
    expect(results.some((text) => text.includes('"ok":true') && text.includes('"status":"finished"'))).toBe(true);
    expect(results.some((text) => text.includes('"ok":true') && text.includes('"stderr"'))).toBe(true);

    const go = join(home.root, 'go-ahead');
    whenOwnerSays(
      'start the slow fix',
      chiefCall({
        tool: 'start_code',
        task: `Make the slow fix.\nwait ${go}\nwrite slow.txt\nreport Slow fix done.\n`,
      }),
    );
    const slowRequest = await ownerWrites('CoS, please start the slow fix');
    const slow = await jobFor(slowRequest);
    await waitFor('the slow job to run', async () =>
      (await jobs()).find((job) => job.id === slow.id && job.status === 'running'),
    );

    whenOwnerSays('cancel the slow fix', chiefCall({ tool: 'job_cancel', jobId: slow.id }));
    afterTool('job_cancel', respond('I asked the slow fix to stop.'));
    await ownerWrites('CoS, please cancel the slow fix');
    await messageArticle(app.driver, 'I asked the slow fix to stop.');
    await messageArticle(app.driver, 'Run cancelled.');

    writeFileSync(go, 'go\n');
    whenOwnerSays('retry the slow fix', chiefCall({ tool: 'job_retry', jobId: slow.id }));
    await ownerWrites('CoS, please retry the slow fix');
    const retried = await waitFor('the retry to finish', async () =>
      (await jobs()).find((job) => job.id === slow.id && job.attempt === 2 && job.status === 'finished'),
    );
    expect(retried.attempt).toBe(2);
    await app.driver.wait(
      async () =>
        (await app.driver.findElements(By.xpath('//article[contains(normalize-space(.), "Slow fix done.")]'))).length >
        0,
      30_000,
    );
  });

  it('assigns a report to a project and links a session URL the owner wrote, and verifies both', async () => {
    const created = await call<{ projects: { id: string; name: string }[] }>('change_projects', {
      scope,
      change: { kind: 'create', name: 'Website' },
    });
    const project = created.projects.find((candidate) => candidate.name === 'Website')!;
    whenOwnerSays('give Hermes access', chiefCall({ tool: 'assign_report', brivetId: HERMES, projectId: project.id }));
    afterTool('assign_report', respond('Hermes is assigned to Website.'));
    const before = chat.requests.length;
    await ownerWrites('CoS, please give Hermes access to the Website project');
    await messageArticle(app.driver, 'Hermes is assigned to Website.');
    expect(requestsSince(before).some((body) => last(body, 'user').includes('"assigned":true'))).toBe(true);

    const url = 'https://chatgpt.com/codex/tasks/task_e_42';
    whenOwnerSays(
      'link this session',
      chiefCall({ tool: 'link_project_source', projectId: project.id, provider: 'codex', title: 'Fix session', url }),
    );
    afterTool('link_project_source', respond('The session is linked to Website.'));
    await ownerWrites(`CoS, please link this session to Website: ${url}`);
    await messageArticle(app.driver, 'The session is linked to Website.');

    const saved = await call<{ projects: { id: string; brivetIds: string[]; links: { source: unknown }[] }[] }>(
      'load_projects',
      { scope },
    );
    const website = saved.projects.find((candidate) => candidate.id === project.id)!;
    expect(website.brivetIds).toContain(HERMES);
    expect(website.links.map((link) => link.source)).toEqual([{ kind: 'url', url }]);
  });

  // The owner's own request to the chief also offers the project tools, which raise the budget to twelve.
  it('holds the twelve-call budget of a turn with project tools', async () => {
    whenOwnerSays('audit every job', chiefCall({ tool: 'context' }));
    afterTool('context', chiefCall({ tool: 'context' }));
    const before = chat.requests.length;
    await ownerWrites('CoS, please audit every job');
    await messageArticle(app.driver, 'I reached this turn’s 12-tool limit. The remaining work is unfinished.');
    const turnSteps = requestsSince(before).filter(isTurn);
    expect(turnSteps).toHaveLength(13);
    expect(last(turnSteps.at(-1)!, 'user')).toContain('No context tool calls remain.');
  });

  it('offers no supervisor tool for an owner’s message to another Brivet in a channel the chief is in', async () => {
    // The chief joins #product, where Hermes is a member too.
    await app.driver.executeScript(
      `const record = JSON.parse(localStorage.getItem('brivet.workspace.local.v1'));
       const product = record.state.conversations.find((conversation) => conversation.id === 'channel-product');
       product.participantIds.push(arguments[0]);
       localStorage.setItem('brivet.workspace.local.v1', JSON.stringify(record));`,
      chief,
    );
    await app.driver.navigate().refresh();
    await app.driver.wait(until.elementLocated(By.id('sidebar-conversation-channel-product')), 20_000);
    const before = chat.requests.length;
    const jobsBefore = (await jobs()).length;
    const sent = await consoleCall<{ id: string }>(
      app.driver,
      'sendMessage',
      'channel-product',
      '@hermes please fix the failing test, CoS could check later.',
    );
    const receipt = await waitFor('the chief’s verdict', async () => {
      const state = await consoleCall<{ events: { messageId: string; brivetId: string; status: string }[] }>(
        app.driver,
        'conversation',
        'channel-product',
      );
      return state.events.find(
        (event) =>
          event.messageId === sent.id && event.brivetId === chief && !['queued', 'evaluating'].includes(event.status),
      );
    });
    expect(receipt.status).not.toBe('acted');
    await chat.waitForRequest((request) => chat.requests.indexOf(request) >= before, 30_000);
    const prompts = requestsSince(before).map((body) => messagesOf(body)[0]?.content ?? '');
    expect(prompts.some((prompt) => prompt.includes(SUPERVISOR_TEXT))).toBe(false);
    expect((await jobs()).length).toBe(jobsBefore);
  });
});
