// A Brivet's deletion that waits for the owner, in the running window: the
// Chief of Staff, invited to #general and asked there, deletes ten messages
// once the owner approves (still gone after a restart), cancels a clearing
// the owner declines, and once Zeus mode is turned on from the prompt clears
// at once. The prompt is photographed light and dark.
import { until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  GPT_5_ROUTE,
  consoleCall,
  invokeInPage,
  makeHome,
  photograph,
  saveScreenshot,
  seedModelRoutes,
  startApp,
  type App,
  type Home,
} from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { clearComposer, openGeneral, send, shownBodies, type } from './support/conversationPage';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

interface Message {
  id: string;
  senderId: string;
  body: string;
  status: string;
  deleted?: boolean;
  replyToMessageId?: string;
}

// The Chief of Staff's own soul: a route no member of #general uses. A route is valid only with the
// vendor its OpenRouter id names.
const CHIEF_ROUTE = 'nousresearch/hermes-4-405b';
const SILENT = streamedReply('<brivet-silent>');
const deletion = (selection: Record<string, unknown>) =>
  streamedReply(JSON.stringify({ action: 'delete_messages', selection }));

describe('a Brivet deletion in the window', () => {
  let home: Home;
  let app: App;
  let chat: HostedChat;
  let scope: WorkspaceScope;
  let chief: { id: string; handle: string; displayName: string };

  const driver = (): WebDriver => app.driver;

  async function journal(): Promise<Message[]> {
    const read = await invokeInPage(driver(), 'chat_history_read', { scope, conversationId: 'channel-general' });
    expect(read.ok).toBe(true);
    return read.value as Message[];
  }

  async function idle(): Promise<void> {
    await driver().wait(
      async () => !(await consoleCall<{ busy: boolean }>(driver(), 'conversation', 'channel-general')).busy,
      30_000,
    );
  }

  async function postNotes(prefix: string, count: number): Promise<string[]> {
    const ids: string[] = [];
    for (let note = 1; note <= count; note += 1) {
      ids.push((await consoleCall<Message>(driver(), 'sendMessage', 'channel-general', `${prefix} ${note}`)).id);
      await idle();
    }
    return ids;
  }

  /** Asks the Chief of Staff from the composer; resolves with the saved request. */
  async function askChief(text: string): Promise<Message> {
    const body = `@${chief.handle} ${text}`;
    await send(driver(), body);
    let request: Message | undefined;
    await driver().wait(async () => {
      request = (await journal()).find((message) => message.body === body);
      return request !== undefined;
    }, 15_000);
    return request!;
  }

  async function chiefReplyTo(request: Message): Promise<string> {
    let reply: Message | undefined;
    await driver().wait(async () => {
      reply = (await journal()).find(
        (message) =>
          message.replyToMessageId === request.id && message.senderId === chief.id && message.status === 'complete',
      );
      return reply !== undefined;
    }, 30_000);
    return reply!.body;
  }

  /** The approval dialog, once it has faded in. */
  async function prompt(): Promise<WebElement> {
    const dialog = await driver().wait(until.elementLocated({ css: '[role="alertdialog"]' }), 30_000);
    await driver().wait(until.elementIsVisible(dialog), 10_000);
    return dialog;
  }

  const textOf = (element: WebElement) => driver().executeScript<string>('return arguments[0].textContent', element);

  async function press(dialog: WebElement, label: string): Promise<void> {
    const button = await dialog.findElement({ xpath: `.//button[normalize-space(.)="${label}"]` });
    await driver().wait(until.elementIsVisible(button), 5_000);
    await driver().wait(until.elementIsEnabled(button), 5_000);
    await button.click();
  }

  const promptGone = () =>
    driver().wait(async () => (await driver().findElements({ css: '[role="alertdialog"]' })).length === 0, 10_000);

  // A silent answer of the Chief of Staff is journaled as a deleted reply too: tests name the messages they mean.
  const deletedIds = async () =>
    (await journal())
      .filter((message) => message.deleted)
      .map((message) => message.id)
      .sort();
  const liveIds = async () =>
    (await journal())
      .filter((message) => !message.deleted)
      .map((message) => message.id)
      .sort();

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    seedModelRoutes(home, {
      openrouter: { ...GPT_5_ROUTE, 'hermes-4': { provider: 'Nous Research', openrouterId: CHIEF_ROUTE } },
    });
    chat.answer('openai/gpt-5', SILENT);
    chat.answer(CHIEF_ROUTE, SILENT);
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
    const stored = JSON.parse(
      await driver().executeScript<string>('return localStorage.getItem("brivet.workspace.local.v1")'),
    ) as { state: { workspace: { chiefOfStaffId: string }; brivets: (typeof chief)[] } };
    chief = stored.state.brivets.find((brivet) => brivet.id === stored.state.workspace.chiefOfStaffId)!;
    await consoleCall(driver(), 'setSoul', chief.id, 'hermes-4');
    await openGeneral(driver());
    // The Chief of Staff moderates only channels it belongs to: the owner invites it from the draft's notice.
    await type(driver(), `@${chief.handle} `);
    const invite = await driver().wait(
      until.elementLocated({ xpath: '//button[normalize-space(.)="Invite to channel"]' }),
      10_000,
    );
    await invite.click();
    await driver().wait(
      async () =>
        (await driver().findElements({ xpath: '//button[normalize-space(.)="Invite to channel"]' })).length === 0,
      10_000,
    );
    await clearComposer(driver());
  }, 120_000);

  // A failed step leaves a picture of the window behind.
  afterEach(async (context) => {
    if (context.task.result?.state === 'fail') await saveScreenshot(driver(), 'deletion-failure.png');
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  it('asks before deleting ten messages, offers the deletion to the model, and deletes them once approved', async () => {
    const notes = await postNotes('Scratch note', 10);
    chat.answer(CHIEF_ROUTE, deletion({ count: 10 }));
    const request = await askChief('clear the last ten messages');

    const shown = await prompt();
    expect(await textOf(shown)).toContain('Delete messages?');
    expect(await textOf(shown)).toContain(
      `${chief.displayName} requested deletion of 10 earlier messages in #general.`,
    );
    expect(await textOf(shown)).toContain(
      'The request and its reply will stay in the chat. This action can’t be undone.',
    );
    expect(await liveIds()).toEqual(expect.arrayContaining(notes));
    // The deletion was described to the Chief of Staff's model, not only accepted from it.
    const asked = chat.requests.findLast((received) => received.model === CHIEF_ROUTE)!;
    expect(JSON.stringify(asked.body.messages)).toContain('Available tool: delete_messages.');
    await photograph(driver(), 'deletion-approval-light.png');

    await press(shown, 'Delete 10 messages');
    expect(await chiefReplyTo(request)).toBe('Deleted 10 messages before your request.');
    await promptGone();
    expect(await deletedIds()).toEqual(expect.arrayContaining(notes));
    expect(await liveIds()).toEqual(expect.arrayContaining([request.id]));

    // Deleted for good: after a restart the notes are not drawn again.
    await driver().executeScript('localStorage.setItem("brivet-theme", "dark")');
    await app.stop();
    chat.answer(CHIEF_ROUTE, SILENT);
    app = await startApp(home);
    await openGeneral(driver());
    await driver().wait(async () => (await shownBodies(driver())).includes(request.body), 20_000);
    expect((await shownBodies(driver())).filter((body) => body.startsWith('Scratch note'))).toEqual([]);
  }, 240_000);

  it('cancels a clearing the owner declines, in the dark colour mode', async () => {
    await driver().wait(
      async () => driver().executeScript<boolean>('return document.documentElement.classList.contains("dark")'),
      10_000,
    );
    const before = await liveIds();
    chat.answer(CHIEF_ROUTE, deletion({ all: true }));
    const request = await askChief('clear everything');

    const shown = await prompt();
    expect(await textOf(shown)).toContain('Clear earlier messages?');
    expect(await textOf(shown)).toMatch(
      new RegExp(`${chief.displayName} requested deletion of all \\d+ earlier messages in #general\\.`),
    );
    expect(await textOf(shown)).toContain(`Enable Zeus for ${chief.displayName} and continue`);
    await photograph(driver(), 'deletion-approval-dark.png');

    await press(shown, 'Cancel');
    expect(await chiefReplyTo(request)).toBe('Deletion canceled. No messages were deleted.');
    await promptGone();
    expect(await liveIds()).toEqual(expect.arrayContaining(before));
  }, 120_000);

  it('clears at once after Zeus mode is turned on from the prompt', async () => {
    // The Chief of Staff weighs every message of a channel it is in: it stays silent on the notes.
    chat.answer(CHIEF_ROUTE, SILENT);
    const first = await postNotes('Zeus note', 2);
    chat.answer(CHIEF_ROUTE, deletion({ all: true }));
    const request = await askChief('clear the channel');
    await press(await prompt(), `Enable Zeus for ${chief.displayName} and continue`);
    expect(await chiefReplyTo(request)).toMatch(/^Deleted \d+ messages before your request\.$/);
    await promptGone();
    expect(await deletedIds()).toEqual(expect.arrayContaining(first));

    // Zeus mode stays on: the next clearing asks nobody.
    chat.answer(CHIEF_ROUTE, SILENT);
    const second = await postNotes('After Zeus', 2);
    chat.answer(CHIEF_ROUTE, deletion({ all: true }));
    const again = await askChief('clear it again');
    expect(await chiefReplyTo(again)).toMatch(/^Deleted \d+ messages before your request\.$/);
    expect(await deletedIds()).toEqual(expect.arrayContaining(second));
    expect(await driver().findElements({ css: '[role="alertdialog"]' })).toEqual([]);
  }, 180_000);
});
