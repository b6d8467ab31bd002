// A Brivet's deletion that needs the owner's approval, in the running window:
// the Chief of Staff (a workspace moderator) is asked to clear messages, the
// approval prompt appears above the composer, and the owner answers it;
// photographed light and dark.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { until, type WebDriver } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { artifactsDir, invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

interface Message {
  id: string;
  senderId: string;
  body: string;
  status: string;
  deleted?: boolean;
  replyToMessageId?: string;
}

interface SessionState {
  messages: Message[];
  busy: boolean;
  deletionApproval?: { id: string; count: number };
}

const CHIEF_ROUTE = 'stand-in/chief';
const SILENT = streamedReply('<brivet-silent>');

async function photograph(driver: WebDriver, name: string): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, 400));
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, name), await driver.takeScreenshot(), 'base64');
}

describe('a Brivet deletion approved in the window', () => {
  let home: Home;
  let app: App;
  let chat: HostedChat;
  let scope: WorkspaceScope;
  let chief: { id: string; handle: string };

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

  const general = () => consoleCall<SessionState>('conversation', 'channel-general');

  async function idle(): Promise<void> {
    await app.driver.wait(async () => !(await general()).busy, 30_000);
  }

  async function journal(): Promise<Message[]> {
    const read = await invokeInPage(app.driver, 'chat_history_read', { scope, conversationId: 'channel-general' });
    expect(read.ok).toBe(true);
    return read.value as Message[];
  }

  async function openGeneral(): Promise<void> {
    const card = await app.driver.wait(until.elementLocated({ css: '#sidebar-conversation-channel-general' }), 20_000);
    await card.click();
    await app.driver.wait(until.elementLocated({ css: '#composer-input' }), 10_000);
  }

  async function prompt() {
    return app.driver.wait(
      until.elementLocated({ css: '[role="alertdialog"][aria-labelledby="deletion-approval-title"]' }),
      30_000,
    );
  }

  async function chiefReplyTo(messageId: string): Promise<Message | undefined> {
    return (await journal()).find(
      (message) =>
        message.replyToMessageId === messageId && message.senderId === chief.id && message.status === 'complete',
    );
  }

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    const data = join(home.env.XDG_DATA_HOME!, 'app.brivet.desktop');
    mkdirSync(data, { recursive: true, mode: 0o700 });
    writeFileSync(
      join(data, 'openrouter-models.json'),
      JSON.stringify({
        'gpt-5': { provider: 'OpenAI', openrouterId: 'openai/gpt-5' },
        'hermes-4': { provider: 'Nous Research', openrouterId: 'nousresearch/hermes-4-405b' },
        'chief-model': { provider: 'Stand-in', openrouterId: CHIEF_ROUTE },
      }),
      { mode: 0o600 },
    );
    for (const route of ['openai/gpt-5', 'nousresearch/hermes-4-405b', CHIEF_ROUTE]) chat.answer(route, SILENT);
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
    const stored = JSON.parse(
      await app.driver.executeScript<string>('return localStorage.getItem("brivet.workspace.local.v1")'),
    ) as { state: { workspace: { chiefOfStaffId: string }; brivets: { id: string; handle: string }[] } };
    const chiefId = stored.state.workspace.chiefOfStaffId;
    chief = stored.state.brivets.find((brivet) => brivet.id === chiefId)!;
    await consoleCall('setSoul', chief.id, 'chief-model');
    for (let note = 1; note <= 10; note += 1) {
      await consoleCall('sendMessage', 'channel-general', `Scratch note ${note}`);
      await idle();
    }
    await openGeneral();
  }, 240_000);

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  it('asks before the Chief of Staff deletes ten messages, and deletes them once approved', async () => {
    const before = (await journal()).filter((message) => message.body.startsWith('Scratch note'));
    expect(before).toHaveLength(10);
    chat.answer(CHIEF_ROUTE, streamedReply(JSON.stringify({ action: 'delete_messages', selection: { count: 10 } })));
    const request = await consoleCall<Message>(
      'sendMessage',
      'channel-general',
      `@${chief.handle} clear the last ten messages`,
    );

    const shown = await prompt();
    expect(await shown.getText()).toContain('wants to delete 10 messages before your request.');
    expect((await journal()).filter((message) => message.deleted)).toEqual([]);
    await photograph(app.driver, 'deletion-approval-light.png');

    await shown.findElement({ xpath: './/button[normalize-space(.)="Delete messages"]' }).click();
    await app.driver.wait(async () => (await chiefReplyTo(request.id)) !== undefined, 30_000);
    expect((await chiefReplyTo(request.id))?.body).toBe('Deleted 10 messages before your request.');
    const deleted = (await journal()).filter((message) => message.deleted).map((message) => message.id);
    expect(deleted.sort()).toEqual(before.map((message) => message.id).sort());
    expect((await general()).deletionApproval).toBeUndefined();
  });

  it('cancels a deletion the owner declines, shown in the dark colour mode', async () => {
    chat.answer(CHIEF_ROUTE, SILENT);
    await app.driver.executeScript('localStorage.setItem("brivet-theme", "dark")');
    await app.stop();
    app = await startApp(home);
    await openGeneral();
    await app.driver.wait(
      async () => (await app.driver.executeScript<string>('return document.documentElement.className')) === 'dark',
      10_000,
    );
    chat.answer(CHIEF_ROUTE, streamedReply(JSON.stringify({ action: 'delete_messages', selection: { all: true } })));
    const request = await consoleCall<Message>('sendMessage', 'channel-general', `@${chief.handle} clear everything`);

    const shown = await prompt();
    expect(await shown.getText()).toContain('wants to delete all earlier messages');
    await photograph(app.driver, 'deletion-approval-dark.png');

    await shown.findElement({ xpath: './/button[normalize-space(.)="Cancel"]' }).click();
    await app.driver.wait(async () => (await chiefReplyTo(request.id)) !== undefined, 30_000);
    expect((await chiefReplyTo(request.id))?.body).toBe('Deletion canceled. No messages were deleted.');
    expect((await journal()).filter((message) => message.deleted)).toHaveLength(10);
  });
});
