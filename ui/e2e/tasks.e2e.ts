// Tasks in the running window: an owner request in a direct message that the
// assessor says needs the owner raises a desktop notification (on a stand-in
// notification server of the test session bus); a click on it opens that
// conversation; after a restart a task caught inside a step is blocked for
// review; saved tasks that cannot be read show the shell's task banner.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { By, Key } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { GPT_5_ROUTE, makeHome, photograph, seedModelRoutes, startApp, type App, type Home } from './harness';
import { stall, startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

const BRIVET = 'brivet-hermes';
const QUESTION = 'Which release should the notes cover?';

interface Task {
  conversationId: string;
  sourceMessageId: string;
  status: string;
  question?: string;
  blocker?: string;
  notificationError?: string;
}

interface NotifyCall {
  id: number;
  summary: string;
  body: string;
}

/** The notification stand-in of the native tests, on this run's session bus. */
class NotificationServer {
  private readonly answers: ((line: Record<string, unknown>) => void)[] = [];
  private constructor(private readonly process: ChildProcessWithoutNullStreams) {
    createInterface({ input: process.stdout }).on('line', (line) => {
      this.answers.shift()?.(JSON.parse(line) as Record<string, unknown>);
    });
  }

  static async start(): Promise<NotificationServer> {
    const script = resolve('../tests/support/notification_stand_in.py');
    const server = new NotificationServer(spawn('/usr/bin/python3', [script], { stdio: 'pipe' }));
    await new Promise<Record<string, unknown>>((done) => server.answers.push(done));
    expect(await server.command('own')).toEqual({ owned: true });
    return server;
  }

  command(line: string): Promise<Record<string, unknown>> {
    return new Promise((done) => {
      this.answers.push(done);
      this.process.stdin.write(`${line}\n`);
    });
  }

  async calls(): Promise<NotifyCall[]> {
    return (await this.command('calls')).calls as NotifyCall[];
  }

  stop(): void {
    this.process.stdin.end();
  }
}

const isAssessment = (body: Record<string, unknown>) =>
  JSON.stringify(body.messages ?? '').includes('Assess whether the user');

describe('tasks in the running window', () => {
  let home: Home;
  let app: App;
  let chat: HostedChat;
  let notifications: NotificationServer;
  let scope: WorkspaceScope;
  let dm: string;

  beforeAll(async () => {
    notifications = await NotificationServer.start();
    chat = await startHostedChat();
    home = makeHome(chat.env);
    seedModelRoutes(home, { openrouter: GPT_5_ROUTE });
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
    await consoleCall('setSoul', BRIVET, 'gpt-5', []);
    dm = await consoleCall<string>('openDirectMessage', BRIVET);
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    notifications?.stop();
    home?.remove();
  });

  async function consoleCall<T>(method: string, ...args: unknown[]): Promise<T> {
    const result = await app.driver.executeAsyncScript<{ ok: boolean; value?: T; error?: string }>(
      `const [method, args, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
       window.brivet[method](...args).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
      method,
      args,
    );
    if (!result.ok) throw new Error(result.error);
    return result.value as T;
  }

  async function tasks(): Promise<Task[]> {
    const key = `brivet:tasks:v1:${encodeURIComponent(JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId]))}`;
    const text = await app.driver.executeScript<string | null>('return localStorage.getItem(arguments[0])', key);
    return JSON.parse(text ?? '[]') as Task[];
  }

  async function taskOf(messageId: string, settled: (task: Task) => boolean): Promise<Task> {
    let found: Task | undefined;
    await app.driver.wait(async () => {
      found = (await tasks()).find((task) => task.sourceMessageId === messageId);
      return found !== undefined && settled(found);
    }, 30_000);
    return found!;
  }

  const stored = (key: string) =>
    app.driver.executeScript<string | null>('return localStorage.getItem(arguments[0])', key);

  it('raises a notification with the task’s title when the assessor needs the owner, and a click opens the DM', async () => {
    chat.answer('openai/gpt-5', streamedReply('I can draft them once I know the release.'));
    chat.answerWhen(
      'openai/gpt-5',
      isAssessment,
      streamedReply(JSON.stringify({ status: 'needs_input', summary: 'Waiting for the release.', question: QUESTION })),
    );
    const sent = await consoleCall<{ id: string }>('sendMessage', dm, 'Please draft the release notes.');
    const task = await taskOf(sent.id, (candidate) => candidate.status === 'needs_input');
    expect(task).toMatchObject({ conversationId: dm, question: QUESTION });

    let calls: NotifyCall[] = [];
    await app.driver.wait(async () => (calls = await notifications.calls()).length > 0, 15_000);
    expect(calls).toEqual([expect.objectContaining({ summary: 'Hermes needs your input', body: QUESTION })]);
    expect((await taskOf(sent.id, () => true)).notificationError).toBeUndefined();

    await notifications.command(`click ${calls[0]!.id}`);
    await app.driver.wait(async () => (await stored('brivet-ui-conversation')) === JSON.stringify(dm), 15_000);
    expect(await stored('brivet-ui-view')).toBe(JSON.stringify('chat'));
    expect(await stored('brivet-ui-sidebar-mode')).toBe(JSON.stringify('dms'));
    const selected = await app.driver.executeScript<string | null>(
      `return document.querySelector('[aria-current="true"][id^="sidebar-conversation-"]')?.id ?? null`,
    );
    expect(selected).toBe(`sidebar-conversation-${dm}`);
  });

  it('blocks a task caught inside a step by a restart, and notifies that it is blocked', async () => {
    chat.answer('openai/gpt-5', stall('The first half of'));
    const before = chat.requests.length;
    const sent = await consoleCall<{ id: string }>('sendMessage', dm, 'Write the long migration guide.');
    await chat.waitForRequest((request) => chat.requests.indexOf(request) >= before && !isAssessment(request.body));
    expect(await taskOf(sent.id, (task) => task.status === 'working')).toBeDefined();

    await app.stop();
    chat.answer('openai/gpt-5', streamedReply('unused'));
    app = await startApp(home);
    const blocked = await taskOf(sent.id, (task) => task.status === 'blocked');
    expect(blocked.blocker).toMatch(/^The app stopped during a task step, so its outcome is not confirmed\./);
    await app.driver.wait(
      async () => (await notifications.calls()).some((call) => call.summary === 'Hermes is blocked'),
      15_000,
    );
    // The earlier request was superseded by the newer one: it is stopped, not waiting.
    expect((await tasks()).filter((task) => task.status === 'needs_input')).toEqual([]);
  });

  /** The status card's element id for a part of a task's card. */
  const card = (task: Task, part: string) =>
    `brivet-task-${encodeURIComponent(JSON.stringify([task.conversationId, task.sourceMessageId, BRIVET]))}-${part}`;

  const textOf = (id: string) =>
    app.driver.executeScript<string | null>('return document.getElementById(arguments[0])?.textContent ?? null', id);

  async function waitForText(id: string): Promise<string> {
    return (await app.driver.wait(async () => (await textOf(id)) ?? false, 20_000)) as string;
  }

  /** Both colour modes of the window as it is now. */
  async function photographModes(name: string): Promise<void> {
    const original = await app.driver.executeScript<string>('return document.documentElement.className');
    for (const mode of ['light', 'dark']) {
      await app.driver.executeScript('document.documentElement.className = arguments[0]', mode);
      await photograph(app.driver, `${name}-${mode}.png`);
    }
    await app.driver.executeScript('document.documentElement.className = arguments[0]', original);
  }

  it('shows a blocked task’s card with its blocker, and dismissing it puts the card away', async () => {
    const blocked = (await tasks()).find((task) => task.status === 'blocked')!;
    expect(await waitForText(card(blocked, 'blocker'))).toContain('The app stopped during a task step');
    expect(await textOf(card(blocked, 'state'))).toBe('Blocked');
    expect(await textOf(card(blocked, 'resume'))).toBe('Retry task');
    await photographModes('task-card-blocked');

    await app.driver.findElement(By.id(card(blocked, 'dismiss'))).click();
    await app.driver.wait(async () => (await textOf(card(blocked, 'heading'))) === null, 15_000);
    const dismissed = (await tasks()).find((task) => task.sourceMessageId === blocked.sourceMessageId) as Task & {
      dismissedAttentionId?: string;
    };
    expect(dismissed).toMatchObject({ status: 'blocked', dismissedAttentionId: expect.stringMatching(/^task-/) });
  });

  it('shows a task that needs the owner as a card, and the answer typed there is the owner’s next message', async () => {
    const question = 'Staging or production?';
    chat.answer('openai/gpt-5', streamedReply('Which environment should I deploy to?'));
    chat.answerWhen(
      'openai/gpt-5',
      isAssessment,
      streamedReply(JSON.stringify({ status: 'needs_input', summary: 'Waiting for the target.', question })),
    );
    const sent = await consoleCall<{ id: string }>('sendMessage', dm, 'Deploy the site.');
    const waiting = await taskOf(sent.id, (task) => task.status === 'needs_input');
    expect(await waitForText(card(waiting, 'question'))).toBe(`Question for you${question}`);
    expect(await textOf(card(waiting, 'state'))).toBe('Needs your input');
    // The question lives in the card, not a second time in the message list.
    const listed = await app.driver.executeScript<number>(
      `return [...document.querySelectorAll('[data-message-id], article')].filter((node) => node.textContent.includes(arguments[0])).length`,
      question,
    );
    expect(listed).toBe(0);
    await photographModes('task-card-needs-input');

    chat.answer('openai/gpt-5', streamedReply('Deploying to staging now.'));
    chat.answerWhen(
      'openai/gpt-5',
      isAssessment,
      streamedReply(JSON.stringify({ status: 'complete', summary: 'Deployed to staging.' })),
    );
    const input = await app.driver.findElement(By.id(card(waiting, 'answer-input')));
    await input.sendKeys('Staging, please.', Key.ENTER);
    const answered = (await app.driver.wait(async () => {
      const conversation = await consoleCall<{ messages: { id: string; body: string; role: string }[] }>(
        'conversation',
        dm,
      );
      return (
        conversation.messages.find((message) => message.role === 'user' && message.body === 'Staging, please.') ?? false
      );
    }, 20_000)) as { id: string };
    expect(await taskOf(answered.id, (task) => task.status === 'complete')).toBeDefined();
    expect((await taskOf(sent.id, () => true)).status).toBe('stopped');
    await app.driver.wait(async () => (await textOf(card(waiting, 'heading'))) === null, 15_000);
  });

  it.each(['light', 'dark'])('shows unreadable saved tasks in the task banner (%s)', async (mode) => {
    const key = `brivet:tasks:v1:${encodeURIComponent(JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId]))}`;
    await app.driver.executeScript(
      'localStorage.setItem(arguments[0], "[{"); localStorage.setItem("brivet-theme", arguments[1])',
      key,
      mode,
    );
    await app.stop();
    app = await startApp(home);
    const banner = await app.driver.wait(async () => {
      const text = await app.driver.executeScript<string | null>(
        'return document.getElementById("task-startup-error")?.textContent ?? null',
      );
      return text ?? false;
    }, 20_000);
    expect(banner).toBe(
      'Could not restore saved tasks: Saved task state could not be read. It was preserved without running any work.',
    );
    expect(await app.driver.executeScript('return localStorage.getItem(arguments[0])', key)).toBe('[{');
    // The conversation says it once, where its task would show, though its session failed on it too.
    await app.driver.wait(
      async () => app.driver.executeScript('return document.getElementById("conversation-task-error") !== null'),
      20_000,
    );
    await new Promise((settle) => setTimeout(settle, 500));
    const alerts = await app.driver.executeScript<string[]>(
      'return [...document.querySelectorAll("[role=alert]")].map((alert) => alert.textContent)',
    );
    expect(
      alerts.filter(
        (text) => text === 'Saved task state could not be read. It was preserved without running any work.',
      ),
    ).toHaveLength(1);
    await photograph(app.driver, `task-banner-${mode}.png`);
  });
});
