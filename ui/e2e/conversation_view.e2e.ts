// The conversation view in the real window: writing with the composer, the
// messages surviving a restart, selecting and deleting messages, a Markdown
// reply with a table, code and a remote image, and the trace viewer;
// photographed light and dark.
import { Key, until } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photograph, startApp, type App, type Home } from './harness';
import {
  chooseMenuItem,
  clickFresh,
  closeModelSetup,
  messageArticle,
  openGeneral,
  script,
  shownBodies,
  storedScope,
  type,
  untilFresh,
  untilSettled,
  type Scope,
} from './support/conversationPage';

describe('the conversation view', () => {
  let home: Home;
  let app: App;
  let scope: Scope;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
    scope = await storedScope(app.driver);
    await openGeneral(app.driver);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  const restart = async () => {
    await app.stop();
    app = await startApp(home);
    await openGeneral(app.driver);
  };

  it('sends what is typed, suggests a Brivet for "@", and keeps the message after a restart', async () => {
    const { driver } = app;
    await type(driver, 'Hello @pers');
    const listbox = await driver.wait(
      until.elementLocated({ css: '[role="listbox"][aria-label="People and Brivets"]' }),
      5_000,
    );
    const options = await listbox.findElements({ css: '[role="option"]' });
    expect(await options[0]!.getAttribute('textContent')).toContain('Persephone');
    await photograph(driver, 'conversation-suggestions.png');
    await (await driver.findElement({ css: '#composer-input' })).sendKeys(Key.TAB);
    expect(await (await driver.findElement({ css: '#composer-input' })).getAttribute('value')).toBe(
      'Hello @persephone ',
    );
    await (await driver.findElement({ css: '#composer-input' })).sendKeys('what is left?', Key.ENTER);

    await messageArticle(driver, 'what is left?');
    await driver.wait(
      async () => (await (await driver.findElement({ css: '#composer-input' })).getAttribute('value')) === '',
      5_000,
    );
    const chip = await driver.findElement({ css: '#message-list a.chat-reference.reference--person' });
    expect(await chip.getText()).toBe('@persephone');

    await restart();
    await messageArticle(app.driver, 'Hello @persephone what is left?');
  });

  it('keeps a draft across a restart', async () => {
    const { driver } = app;
    await type(driver, 'half a thought');
    await restart();
    expect(await (await app.driver.findElement({ css: '#composer-input' })).getAttribute('value')).toBe(
      'half a thought',
    );
    // Cleared the way a person does, so the view sees the change.
    await (
      await app.driver.findElement({ css: '#composer-input' })
    ).sendKeys(Key.CONTROL, 'a', Key.NULL, Key.BACK_SPACE);
    await restart();
    expect(await (await app.driver.findElement({ css: '#composer-input' })).getAttribute('value')).toBe('');
  });

  it('shows a Brivet’s Markdown reply with its table and code, and its remote image only after a click', async () => {
    const reply = {
      id: 'reply-markdown',
      conversationId: 'channel-general',
      senderId: 'brivet-persephone',
      body: [
        'Here is the **plan**:',
        '',
        '| Step | Owner |',
        '|---|---|',
        '| Draft | Ana |',
        '| Review | Bo |',
        '',
        '```ts',
        'const ready = true;',
        '```',
        '',
        '![Burn-down chart](https://images.example.com/burn.png)',
      ].join('\n'),
      createdAt: new Date().toISOString(),
      status: 'complete',
      role: 'assistant',
      contentFormat: 'final',
      model: 'gpt-5',
    };
    const event = {
      version: 1,
      eventId: crypto.randomUUID(),
      threadId: 'channel-general',
      occurredAt: reply.createdAt,
      kind: 'message.upsert',
      message: reply,
    };
    expect((await invokeInPage(app.driver, 'chat_history_append', { scope, event })).ok).toBe(true);
    await restart();
    const { driver } = app;
    const article = await driver.wait(until.elementLocated({ css: '#message-reply-markdown' }), 10_000);
    expect(await article.findElements({ css: 'td' })).toHaveLength(4);
    expect(await (await article.findElement({ css: 'button[aria-label="Copy ts block"]' })).isDisplayed()).toBe(true);
    expect(await (await article.findElement({ css: 'pre code' })).getText()).toBe('const ready = true;');
    expect(await article.findElements({ css: 'img' })).toHaveLength(0);
    const load = await article.findElement({ xpath: './/button[contains(., "Load image from images.example.com")]' });
    await photograph(driver, 'conversation-light.png');
    await load.click();
    const image = await article.findElement({ css: 'img' });
    expect(await image.getAttribute('src')).toBe('https://images.example.com/burn.png');
    expect(await image.getAttribute('referrerpolicy')).toBe('no-referrer');
  });

  it('opens the trace viewer of a message', async () => {
    const { driver } = app;
    await untilSettled(driver);
    await untilFresh(async () => {
      const article = await driver.findElement({ css: '#message-reply-markdown' });
      await chooseMenuItem(driver, article, 'Trace');
    });
    // The dialog is looked up on every read: it is drawn again once the trace has loaded.
    const dialogText = async () =>
      untilFresh(async () => {
        const found = await driver.findElements({ css: 'section[role="dialog"]' });
        return found.length > 0 ? found[0]!.getText() : '';
      });
    await driver.wait(async () => (await dialogText()).includes('No saved request trace for this message.'), 10_000);
    expect(await dialogText()).toContain('Message trace');
    await clickFresh(driver, () =>
      driver.findElement({ xpath: '//section[@role="dialog"]//button[normalize-space(.)="Close"]' }),
    );
    await driver.wait(async () => (await driver.findElements({ css: 'section[role="dialog"]' })).length === 0, 5_000);
  });

  it('selects two messages and deletes them for good', async () => {
    const { driver } = app;
    for (const text of ['first to go', 'second to go', 'stays']) {
      await type(driver, text);
      await (await driver.findElement({ css: '#composer-input' })).sendKeys(Key.ENTER);
      await messageArticle(driver, text);
      // The draft is cleared once the message is saved; typing before that keeps it.
      await driver.wait(
        async () => (await (await driver.findElement({ css: '#composer-input' })).getAttribute('value')) === '',
        5_000,
      );
      await closeModelSetup(driver);
    }
    await untilSettled(driver);
    await chooseMenuItem(driver, await messageArticle(driver, 'first to go'), 'Select messages');
    const toolbar = await driver.wait(
      until.elementLocated({ css: '[role="toolbar"][aria-label="Selected messages"]' }),
      5_000,
    );
    expect(await toolbar.getText()).toContain('1 selected');
    await clickFresh(driver, async () =>
      (await messageArticle(driver, 'second to go')).findElement({ css: 'input[type="checkbox"]' }),
    );
    await driver.wait(async () => (await toolbar.getText()).includes('2 selected'), 5_000);
    await clickFresh(driver, () => toolbar.findElement({ xpath: './/button[normalize-space(.)="Delete (2)"]' }));
    // The list draws its rows anew while the deletion settles: a query that meets a row going away asks again.
    await driver.wait(
      async () =>
        (await untilFresh(() => driver.findElements({ css: '[role="toolbar"][aria-label="Selected messages"]' })))
          .length === 0,
      10_000,
    );
    // The toolbar goes when the deletion is asked for; the rows go once it is done.
    await driver.wait(async () => {
      const bodies = await shownBodies(driver);
      return !bodies.includes('first to go') && !bodies.includes('second to go');
    }, 10_000);

    await restart();
    await messageArticle(app.driver, 'stays');
    const bodies = await shownBodies(app.driver);
    expect(bodies).not.toContain('first to go');
    expect(bodies).not.toContain('second to go');
    // The conversation as it was read again, rows off the screen included.
    const kept = await app.driver.executeAsyncScript<string[]>(
      `const done = arguments[arguments.length - 1];
       window.brivet.conversation('channel-general').then(
         (state) => done(state.messages.map((message) => message.body)),
         () => done([]),
       );`,
    );
    expect(kept).toContain('Hello @persephone what is left?');
    expect(kept).toContain('stays');
    expect(kept).not.toContain('first to go');
    expect(kept).not.toContain('second to go');
  });

  it('shows the conversation in the dark colour mode', async () => {
    await script(app.driver, 'localStorage.setItem("brivet-theme", "dark")');
    await restart();
    const { driver } = app;
    await driver.wait(
      async () => (await script<string>(driver, 'return document.documentElement.className')) === 'dark',
      10_000,
    );
    await messageArticle(driver, 'stays');
    await photograph(driver, 'conversation-dark.png');
  });
});
