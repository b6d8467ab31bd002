// The first minutes of a new person in the running window, against the
// loopback stand-in of the model services and no saved provider key: a first
// reply that fails for want of model setup leads into the setup and, once
// done, to a reply; the conversation list keeps up with what the person has
// seen; the seeded channels' older history can be brought in.
import { Key, until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  consoleCall,
  invokeInPage,
  makeHome,
  photograph,
  photographBothModes,
  saveScreenshot,
  startApp,
  type App,
  type Home,
} from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { clearComposer, clickFresh, messageArticle, openGeneral, send, storedScope } from './support/conversationPage';

const KEY = 'sk-or-first-hour-4d1e77';
// A model of the built-in model picker and the OpenRouter model it is routed to.
const FRAME_SOUL = 'claude-sonnet-5-5';
const FRAME_ROUTE = 'anthropic/claude-sonnet-5.5';

const isAssessment = (body: Record<string, unknown>) =>
  JSON.stringify(body.messages ?? '').includes('Assess whether the user');

const located = (driver: WebDriver, css: string, timeout = 15_000) =>
  driver.wait(until.elementLocated({ css }), timeout);

const textOf = (driver: WebDriver, css: string) =>
  driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', css);

async function waitForText(driver: WebDriver, css: string, text: string, timeout = 15_000): Promise<void> {
  await driver.wait(async () => (await textOf(driver, css))?.includes(text) ?? false, timeout, `"${text}" in ${css}`);
}

async function waitUntilGone(driver: WebDriver, css: string): Promise<void> {
  await driver.wait(async () => (await driver.findElements({ css })).length === 0, 15_000, `${css} to close`);
}

/** Clicks once the element is enabled and nothing covers it (a dialog may still be opening). */
async function click(driver: WebDriver, find: () => Promise<WebElement>): Promise<void> {
  await driver.wait(until.elementIsEnabled(await find()), 10_000);
  await clickFresh(driver, find);
}

const buttonNamed = (scope: WebElement, name: string) =>
  scope.findElement({ xpath: `.//button[normalize-space(.)="${name}"]` });

/** The sidebar card of a conversation: its preview line and unread badge. */
const card = (driver: WebDriver, id: string) =>
  driver.executeScript<{ text: string; unread: string | null }>(
    `const card = document.getElementById('sidebar-conversation-' + arguments[0]);
     return { text: card.innerText, unread: card.querySelector('[aria-label$=" unread"]')?.getAttribute('aria-label') ?? null };`,
    id,
  );

/**
 * Types `text` into the composer as a quick typist does: each character a
 * task of its own, all of them before the page draws its next frame; with
 * `enterFirst`, Enter comes first. Resolves with the composer's text once
 * the page has drawn.
 */
function typeQuickly(driver: WebDriver, text: string, options: { enterFirst?: boolean } = {}): Promise<string> {
  return driver.executeAsyncScript<string>(
    `const [text, enterFirst, done] = arguments;
     const input = document.getElementById('composer-input');
     input.focus();
     if (enterFirst) input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
     let next = 0;
     const type = () => {
       if (next === text.length) return requestAnimationFrame(() => requestAnimationFrame(() => done(input.value)));
       document.execCommand('insertText', false, text[next++]);
       setTimeout(type, 0);
     };
     setTimeout(type, 0);`,
    text,
    options.enterFirst === true,
  );
}

describe('a newcomer’s first replies', () => {
  let chat: HostedChat;
  let home: Home;
  let app: App;

  beforeAll(async () => {
    chat = await startHostedChat({ openRouterKeys: [KEY], featherlessKeys: [] });
    home = makeHome({ BRIVET_OPENROUTER_API_ORIGIN: chat.origin, BRIVET_FEATHERLESS_API_ORIGIN: chat.origin });
    // Only the key typed into the setup dialog may reach the service.
    delete home.env.OPENROUTER_API_KEY;
    delete home.env.FEATHERLESS_API_KEY;
    app = await startApp(home);
    await storedScope(app.driver);
  });

  afterEach(async (context) => {
    if (context.task.result?.state === 'fail' && app) await saveScreenshot(app.driver, 'first-hour-failure.png');
  });

  afterAll(async () => {
    // The session's Secret Service outlives this file: later files expect no saved keys.
    if (app) await invokeInPage(app.driver, 'openrouter_forget_key', {});
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  it('opens key setup by itself when a seeded Brivet’s first reply needs it', async () => {
    const { driver } = app;
    await openGeneral(driver);
    await send(driver, '@persephone hello');
    // "gpt-5" is no catalog's model: the provider's key management opens.
    await waitForText(driver, '#model-setup-modal', 'Manage OpenRouter key');
    const failed = await messageArticle(driver, '@persephone hello');
    expect(await failed.getAttribute('data-status')).toBe('sent');
    await click(driver, () => located(driver, '#model-setup-close'));
    await waitUntilGone(driver, '#model-setup-modal');

    // The list shows the person's message, not the failed reply's empty body; nothing is unread.
    await driver.wait(async () => (await card(driver, 'channel-general')).text.includes('@persephone hello'), 10_000);
    expect((await card(driver, 'channel-general')).text).not.toContain('Empty message');
    expect((await card(driver, 'channel-general')).unread).toBeNull();
  });

  it('sets up a catalog soul from its failed reply, then answers on retry', async () => {
    const { driver } = app;
    await consoleCall(driver, 'setSoul', 'brivet-persephone', FRAME_SOUL);
    chat.answer(FRAME_ROUTE, streamedReply('Here and ready to help.', { pieces: 3 }));
    await send(driver, '@persephone are you there?');

    // The failed reply opens the model's setup; closed, the reply itself offers it again.
    await waitForText(driver, '#model-setup-modal', 'Connect this model');
    await waitForText(driver, '#model-setup-routing', `OpenRouter model: ${FRAME_ROUTE}`);
    await click(driver, () => located(driver, '#model-setup-close'));
    await waitUntilGone(driver, '#model-setup-modal');
    const setUp = () =>
      driver.findElement({
        xpath: '//article[@data-status="failed"]//button[normalize-space(.)="Set up soul / OpenRouter"]',
      });
    await driver.wait(
      async () =>
        (await driver.findElements({ xpath: '//button[normalize-space(.)="Set up soul / OpenRouter"]' })).length > 0,
      10_000,
    );
    await photographBothModes(driver, 'first-reply-needs-setup');

    await click(driver, setUp);
    await waitForText(driver, '#model-setup-modal', 'Connect this model');
    await click(driver, async () => buttonNamed(await located(driver, '#model-setup-modal'), 'Setup a new key'));
    await (await located(driver, '#model-setup-key')).sendKeys(KEY);
    await photographBothModes(driver, 'first-reply-setup-dialog');
    await click(driver, () => located(driver, '#model-setup-connect'));
    await waitUntilGone(driver, '#model-setup-modal');

    // Retrying the failed reply now reaches the model with the typed key.
    await click(driver, () =>
      driver.findElement({ xpath: '//article[@data-status="failed"]//button[normalize-space(.)="Retry reply"]' }),
    );
    const request = await chat.waitForRequest((received) => received.model === FRAME_ROUTE);
    expect(request.authorization).toBe(`Bearer ${KEY}`);
    // Looked up afresh: the streaming article may be replaced as the reply completes.
    await driver.wait(
      until.elementLocated({
        xpath:
          '//article[@data-status="complete"][.//div[contains(@class,"markdown-body")][contains(normalize-space(.), "Here and ready to help.")]]',
      }),
      30_000,
    );
    await driver.wait(
      async () => (await card(driver, 'channel-general')).text.includes('Here and ready to help.'),
      10_000,
      'the reply as the channel’s preview',
    );
  });

  it('counts a reply that completes while its channel is not shown, and shows it as the channel’s preview', async () => {
    const { driver } = app;
    await invokeInPage(driver, 'openrouter_save_key', { key: KEY });
    await consoleCall(driver, 'setSoul', 'brivet-persephone', FRAME_SOUL);
    await openGeneral(driver);
    chat.answer(FRAME_ROUTE, streamedReply('The launch checklist is done.', { pieces: 4, pauseMs: 700 }));
    await send(driver, '@persephone is the launch checklist done?');
    // The person sees the reply start, then goes to another channel before it completes.
    await located(driver, '#message-list article[data-status="working"]', 20_000);
    await (await located(driver, '#sidebar-conversation-channel-product')).click();
    await driver.wait(
      async () => (await card(driver, 'channel-general')).unread === '1 unread',
      30_000,
      'the finished reply counted as unread',
    );
    expect((await card(driver, 'channel-general')).text).toContain('The launch checklist is done.');
    await photographBothModes(driver, 'first-hour-unread-reply');

    // Opened, it is read; the reply stays the preview.
    await openGeneral(driver);
    await driver.wait(
      async () => (await card(driver, 'channel-general')).unread === null,
      10_000,
      'the badge to clear',
    );
    expect((await card(driver, 'channel-general')).text).toContain('The launch checklist is done.');
  });

  it('takes the answer a task waits for in its card, with the composer put away, and says why no notification came', async () => {
    const { driver } = app;
    const question = 'Staging or production?';
    await consoleCall(driver, 'setSoul', 'brivet-hermes', FRAME_SOUL);
    const dm = await consoleCall<string>(driver, 'openDirectMessage', 'brivet-hermes');
    chat.answer(FRAME_ROUTE, streamedReply('Which environment should I deploy to?'));
    chat.answerWhen(
      FRAME_ROUTE,
      isAssessment,
      streamedReply(JSON.stringify({ status: 'needs_input', summary: 'Waiting for the target.', question })),
    );
    await (await located(driver, `#sidebar-conversation-${dm}`)).click();
    await send(driver, 'Deploy the site.');

    await waitForText(driver, '[id^="brivet-task-"][id$="-question"]', question, 30_000);
    expect(await driver.findElements({ css: '#composer-input' })).toHaveLength(0);
    // No notification service runs in this session: the card says so, in this computer's terms.
    await waitForText(
      driver,
      '[id^="brivet-task-"][id$="-notification-error"]',
      'No notification service answered on this computer.',
    );
    await photographBothModes(driver, 'first-hour-task-waits-for-answer');

    chat.answer(FRAME_ROUTE, streamedReply('Deploying to staging now.'));
    chat.answerWhen(
      FRAME_ROUTE,
      isAssessment,
      streamedReply(JSON.stringify({ status: 'complete', summary: 'Deployed to staging.' })),
    );
    await (await located(driver, '[id^="brivet-task-"][id$="-answer-input"]')).sendKeys('Staging, please.', Key.ENTER);
    await messageArticle(driver, 'Deploying to staging now.');
    await located(driver, '#composer-input');
    // The card went with the focused field: the next key belongs to the composer that came back.
    await driver.wait(
      async () => (await driver.executeScript('return document.activeElement?.id')) === 'composer-input',
      10_000,
      'the composer focused',
    );
    await photographBothModes(driver, 'first-hour-task-answered');
  });

  it('keeps every character typed right after a suggestion is picked, in order', async () => {
    const { driver } = app;
    const input = await located(driver, '#composer-input');
    for (let attempt = 0; attempt < 3; attempt++) {
      await input.sendKeys('@pers');
      await located(driver, '[role="listbox"]');
      expect(await typeQuickly(driver, 'test 401 please', { enterFirst: true })).toBe('@persephone test 401 please');
      await clearComposer(driver);
    }
    // A hyphen and a blank become a bullet as the next word is typed.
    expect(await typeQuickly(driver, '- first')).toBe('• first');
    await clearComposer(driver);
  });

  it('brings in the seeded older history where it belongs, and keeps what was read after a restart', async () => {
    const { driver } = app;
    await openGeneral(driver);
    const importButton = () =>
      buttonNamed(driver.findElement({ css: '#conversation-view' }), 'Import older server history');
    // In a channel with newer messages the older ones go above them, and the newest stays in view.
    await click(driver, importButton);
    const generalIds = async () =>
      (await consoleCall<{ messages: { id: string }[] }>(driver, 'conversation', 'channel-general')).messages.map(
        (message) => message.id,
      );
    await driver.wait(async () => (await generalIds()).includes('msg-1'), 15_000, 'the older messages imported');
    expect((await generalIds()).slice(0, 2)).toEqual(['msg-1', 'msg-2']);
    expect((await generalIds()).length).toBeGreaterThan(2);
    await driver.wait(
      () =>
        driver.executeScript<boolean>(
          `const list = document.getElementById('message-list');
           return list.scrollHeight - list.scrollTop - list.clientHeight <= 80;`,
        ),
      10_000,
      'the list at its newest message',
    );
    await photographBothModes(driver, 'first-hour-imported-history');
    await click(driver, importButton);
    await waitForText(driver, '#conversation-view', 'No older history to import.');

    // The group conversation's unread message is its older history: shown, it is read.
    expect((await card(driver, 'gdm-launch')).unread).toBe('1 unread');
    await (await located(driver, '#sidebar-conversation-gdm-launch')).click();
    await waitForText(driver, '#conversation-view', 'Member Brivets evaluate new messages');
    await click(driver, importButton);
    await messageArticle(driver, 'customer migration note');
    await driver.wait(async () => (await card(driver, 'gdm-launch')).unread === null, 10_000, 'the badge to clear');
    expect((await card(driver, 'gdm-launch')).text).toContain('I can draft the customer migration note');

    await app.stop();
    app = await startApp(home);
    await located(app.driver, '#sidebar-conversation-gdm-launch', 20_000);
    expect((await card(app.driver, 'gdm-launch')).unread).toBeNull();
    expect((await card(app.driver, 'channel-general')).unread).toBeNull();
  });

  it('keeps the newest message in view while a long older history comes in, and tells how far it has come', async () => {
    const { driver } = app;
    const scope = await storedScope(driver);
    // #product holds three messages of today, and its older server history 1,200 more.
    for (const [index, body] of [
      'Kickoff notes are in.',
      'Roadmap draft shared.',
      'Newest: ship it Friday.',
    ].entries()) {
      const createdAt = new Date(Date.now() - (3 - index) * 60_000).toISOString();
      const message = { id: `product-now-${index}`, conversationId: 'channel-product', senderId: scope.userId, body };
      const event = {
        version: 1,
        eventId: crypto.randomUUID(),
        threadId: 'channel-product',
        occurredAt: createdAt,
        kind: 'message.upsert',
        message: { ...message, createdAt, status: 'sent', role: 'user' },
      };
      expect((await invokeInPage(driver, 'chat_history_append', { scope, event })).ok).toBe(true);
    }
    await driver.executeScript(
      `const stored = JSON.parse(localStorage.getItem('brivet.workspace.local.v1'));
       const start = Date.parse('2025-03-01T09:00:00.000Z');
       stored.state.messages['channel-product'] = Array.from({ length: 1200 }, (_, index) => ({
         id: 'product-old-' + index, conversationId: 'channel-product',
         senderId: index % 2 ? 'brivet-hermes' : arguments[0],
         body: 'Older note ' + index + ': ' + 'what was decided and why. '.repeat(1 + (index % 4)),
         createdAt: new Date(start + index * 60_000).toISOString(), status: index % 2 ? 'complete' : 'sent' }));
       localStorage.setItem('brivet.workspace.local.v1', JSON.stringify(stored));`,
      scope.userId,
    );
    await (await located(driver, '#sidebar-conversation-channel-product')).click();
    await messageArticle(driver, 'Newest: ship it Friday.');

    // Every state the notice passes through while the import runs.
    await driver.executeScript(
      `window.__importSeen = [];
       const view = document.getElementById('conversation-view');
       const note = () => {
         const text = view.querySelector('[aria-label="Local history · Cloud sync off"]')?.innerText ?? '';
         if (window.__importSeen.at(-1) !== text) window.__importSeen.push(text);
       };
       window.__importWatch = new MutationObserver(note);
       window.__importWatch.observe(view, { subtree: true, childList: true, characterData: true, attributes: true });`,
    );
    await click(driver, () =>
      buttonNamed(driver.findElement({ css: '#conversation-view' }), 'Import older server history'),
    );
    await driver.wait(
      async () =>
        (await driver.findElements({ xpath: '//button[normalize-space(.)="Import older server history"]' })).length > 0,
      60_000,
      'the import to end',
    );
    const seen = await driver.executeScript<string[]>('window.__importWatch.disconnect(); return window.__importSeen');
    expect(seen.some((text) => /Imported [\d,]+ of 1,200 older messages/.test(text))).toBe(true);

    // The person was reading the newest message: it stays in view, with the older ones above it.
    const place = () =>
      driver.executeScript<{ fromBottom: number; newestShown: boolean }>(
        `const list = document.getElementById('message-list');
         const newest = document.getElementById('message-product-now-2')?.getBoundingClientRect();
         const box = list.getBoundingClientRect();
         return { fromBottom: list.scrollHeight - list.scrollTop - list.clientHeight,
                  newestShown: !!newest && newest.top >= box.top && newest.bottom <= box.bottom };`,
      );
    await driver.wait(async () => (await place()).newestShown, 10_000, 'the newest message in view');
    expect((await place()).fromBottom).toBeLessThanOrEqual(80);
    const state = await consoleCall<{ messages: { id: string }[] }>(driver, 'conversation', 'channel-product');
    expect(state.messages.map((message) => message.id).slice(-4)).toEqual([
      'product-old-1199',
      'product-now-0',
      'product-now-1',
      'product-now-2',
    ]);
    await photographBothModes(driver, 'first-hour-long-history-imported');
  });

  it('names each soul choice’s provider once', async () => {
    const { driver } = app;
    await driver.executeScript('location.hash = "#/brivets/brivet-persephone"');
    const picker = await located(driver, '#brivet-soul-picker-dropdown');
    // The picker loads OpenRouter's catalog, whose names lead with their vendor.
    await driver.wait(
      async () => (await driver.executeScript('return localStorage.getItem("brivet-hosted-soul-catalog-v2")')) !== null,
      15_000,
      'the hosted catalog',
    );
    // The menu closes when the page restyles, so each colour mode opens it afresh.
    for (const mode of ['light', 'dark']) {
      await driver.executeScript(
        `document.documentElement.classList.toggle('dark', arguments[0] === 'dark');
         document.documentElement.classList.toggle('light', arguments[0] !== 'dark');`,
        mode,
      );
      await driver.executeScript('arguments[0].scrollIntoView({ block: "start" })', picker);
      await click(driver, () => located(driver, '#brivet-soul-picker-dropdown'));
      await waitForText(driver, '[role="menu"]', 'OpenAI: GPT-5');
      const labels = await driver.executeScript<string[]>(
        'return [...document.querySelectorAll("[role=menuitemradio]")].map((item) => item.textContent.trim())',
      );
      expect(labels).toContain('OpenAI: GPT-5');
      expect(labels.filter((label) => /^([^:]+): \1:/.test(label))).toEqual([]);
      await photograph(driver, `soul-picker-menu-${mode}.png`);
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await waitUntilGone(driver, '[role="menu"]');
    }
    await driver.executeScript("document.documentElement.classList.replace('dark', 'light')");
  });

  it('says why "Message" is off on a sample Brivet’s page', async () => {
    const { driver } = app;
    await driver.executeScript('location.hash = "#/brivets/brivet-persephone"');
    const message = await driver.wait(
      until.elementLocated({ xpath: '//div[@id="brivet-profile"]//button[normalize-space(.)="Message"]' }),
      10_000,
    );
    expect(await message.isEnabled()).toBe(false);
    const described = await message.getAttribute('aria-describedby');
    expect(described).toBeTruthy();
    expect(await (await located(driver, `#${described}`)).getText()).toBe(
      'Persephone is a sample member of the starting workspace and has no direct messages: mention @persephone in a channel you share.',
    );
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', message);
    await photographBothModes(driver, 'sample-brivet-message-note');
  });

  it('stops the base instructions at their limit, so they save and Back leaves the editor', async () => {
    const { driver } = app;
    await driver.executeScript('location.hash = "#/brivets/brivet-persephone"');
    const systemPrompt = await located(driver, '#brivet-system-prompt');
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', systemPrompt);
    await click(driver, () => buttonNamed(systemPrompt, 'Edit base instructions'));
    const text = await located(driver, '#brivet-base-instructions-text');
    // A paste twice the size the instructions may have.
    await driver.executeScript(
      `arguments[0].focus();
       arguments[0].select();
       document.execCommand('insertText', false, 'x'.repeat(100000));`,
      text,
    );
    // The count is written in the page's number format.
    await driver.wait(
      async () => /50\D?000 \/ 50\D?000 characters/.test((await textOf(driver, '#brivet-base-instructions')) ?? ''),
      15_000,
      'the count at the limit',
    );
    expect((await text.getAttribute('value')).length).toBe(50_000);
    await waitForText(driver, '#brivet-base-instructions-status', 'Saved', 30_000);
    expect(await textOf(driver, '#brivet-base-instructions')).not.toContain('Invalid systemPrompt.');
    await driver.executeScript(
      'document.querySelector(\'#brivet-base-instructions [data-slot="description"]\').scrollIntoView({ block: "center" })',
    );
    await photographBothModes(driver, 'base-instructions-at-limit');
    await click(driver, async () =>
      buttonNamed(await located(driver, '#brivet-base-instructions'), 'Back to Persephone'),
    );
    await waitUntilGone(driver, '#brivet-base-instructions');
    // Back where the editor was opened from.
    await driver.wait(
      async () =>
        (await driver.executeScript('return document.activeElement?.textContent?.trim()')) === 'Edit base instructions',
      10_000,
      'the focus on "Edit base instructions"',
    );
    await photographBothModes(driver, 'base-instructions-back');
  });

  it('refuses letters in a usage limit with the card’s sentence, and saves nothing', async () => {
    const { driver } = app;
    const scope = await storedScope(driver);
    const versions = async () =>
      ((await invokeInPage(driver, 'brivet_version_history', { scope, id: 'brivet-persephone' })).value as unknown[])
        .length;
    const savedPolicy = () =>
      driver.executeScript<unknown>(
        'return JSON.parse(localStorage.getItem("brivet.workspace.local.v1")).state.brivets.find((b) => b.id === "brivet-persephone").usagePolicy ?? null',
      );
    await driver.executeScript('location.hash = "#/brivets/brivet-persephone"');
    const field = await located(driver, '#brivet-usage-maxTokens');
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', field);
    const before = await versions();
    await field.click();
    await field.sendKeys('abc');
    await waitForText(driver, '#brivet-usage-error', 'Invalid usage limit: maxTokens.');
    await waitForText(driver, '#brivet-usage-save-status', 'Fix the highlighted settings to save changes.');
    expect(await field.getAttribute('aria-invalid')).toBe('true');
    await photographBothModes(driver, 'usage-limit-not-a-number');

    // The next good value is the only save: the letters never became "Unlimited".
    await field.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE);
    await field.sendKeys('2000');
    await waitForText(driver, '#brivet-usage-save-status', 'Saved', 20_000);
    await driver.wait(async () => JSON.stringify(await savedPolicy()) === JSON.stringify({ maxTokens: 2000 }), 10_000);
    expect(await versions()).toBe(before + 1);
  });

  it('copies the conversation’s id from its menu, and deletes a channel only after asking', async () => {
    const { driver } = app;
    await (await located(driver, '#sidebar-conversation-channel-product')).click();
    const menu = () => located(driver, 'button[aria-label="Conversation ID actions"]');
    await click(driver, menu);
    await click(driver, () => located(driver, '[role="menuitem"][data-key="copy"]'));
    await waitForText(driver, 'header [role="status"]', 'Copied');
    // Pasted into the composer, the clipboard holds the id.
    await waitUntilGone(driver, '[role="menu"]');
    const input = await located(driver, '#composer-input');
    await input.click();
    await input.sendKeys(Key.chord(Key.CONTROL, 'v'));
    expect(await input.getAttribute('value')).toBe('channel-product');
    await clearComposer(driver);

    await click(driver, menu);
    await click(driver, () => located(driver, '[role="menuitem"][data-key="delete"]'));
    await waitForText(
      driver,
      '[role="dialog"]',
      'Delete this channel and its local message history? This cannot be undone.',
    );
    await photographBothModes(driver, 'delete-channel-dialog');
    await click(driver, async () => buttonNamed(await located(driver, '[role="dialog"]'), 'Delete channel'));
    await waitUntilGone(driver, '#sidebar-conversation-channel-product');
    await waitUntilGone(driver, '[role="dialog"]');
  });
});
