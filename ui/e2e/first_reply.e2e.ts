// A newcomer's first reply in the running window at 1280x800, from an empty
// profile and no key in the environment. The seeded soul is no catalog's
// model: once the key is saved the way leads to the soul, and retrying never
// goes back to the key. Then the whole way walked by keyboard alone (the
// message, the key, the soul, the saved key, the retry), counted as a
// person's key presses.
import { Key, until, type WebDriver } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photographBothModes, saveScreenshot, startApp, type App, type Home } from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { messageArticle, openGeneral } from './support/conversationPage';

const KEY = 'sk-or-first-reply-93b2e0';
// The catalog model a newcomer picks for the seeded soul "gpt-5", which no catalog lists.
const PICKED = 'openai/gpt-5';

const located = (driver: WebDriver, css: string, timeout = 15_000) =>
  driver.wait(until.elementLocated({ css }), timeout);

const textOf = (driver: WebDriver, css: string) =>
  driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', css);

async function waitForText(driver: WebDriver, css: string, text: string, timeout = 15_000): Promise<void> {
  await driver.wait(async () => (await textOf(driver, css))?.includes(text) ?? false, timeout, `"${text}" in ${css}`);
}

/** What holds the keyboard: its id, its accessible name or text, its model, and whether a focus ring shows it. */
const focused = (driver: WebDriver) =>
  driver.executeScript<{ id: string; name: string; model: string | null; ring: boolean }>(`
    const element = document.activeElement;
    const style = element ? getComputedStyle(element) : undefined;
    return {
      id: element?.id ?? '',
      name: (element?.getAttribute('aria-label') ?? element?.innerText ?? '').trim().slice(0, 60),
      model: element?.getAttribute('data-model') ?? null,
      ring: style !== undefined && ((style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0)
        || (style.boxShadow !== 'none' && style.boxShadow !== '')),
    };`);

async function untilFocused(
  driver: WebDriver,
  what: string,
  test: (now: Awaited<ReturnType<typeof focused>>) => boolean,
): Promise<void> {
  let last: unknown;
  try {
    await driver.wait(async () => test((last = await focused(driver))), 20_000);
  } catch {
    throw new Error(`Expected the focus on ${what}; it is on ${JSON.stringify(last)}`);
  }
}

/** A window on an empty profile at 1280x800, with the stand-in of the model services and no saved key. */
function freshWindow() {
  const fresh = {} as { chat: HostedChat; home: Home; app: App };
  beforeAll(async () => {
    fresh.chat = await startHostedChat({ openRouterKeys: [KEY], featherlessKeys: [] });
    fresh.home = makeHome({
      BRIVET_OPENROUTER_API_ORIGIN: fresh.chat.origin,
      BRIVET_FEATHERLESS_API_ORIGIN: fresh.chat.origin,
    });
    // Only the key typed into the setup dialog may reach the service.
    delete fresh.home.env.OPENROUTER_API_KEY;
    delete fresh.home.env.FEATHERLESS_API_KEY;
    fresh.app = await startApp(fresh.home);
    await fresh.app.driver.manage().window().setRect({ width: 1280, height: 800 });
  });

  afterEach(async (context) => {
    if (context.task.result?.state === 'fail' && fresh.app) {
      await saveScreenshot(fresh.app.driver, 'first-reply-failure.png');
    }
  });

  afterAll(async () => {
    // The session's Secret Service outlives the window: the next one starts with no saved key.
    if (fresh.app) await invokeInPage(fresh.app.driver, 'openrouter_forget_key', {});
    await fresh.app?.stop();
    await fresh.chat?.close();
    fresh.home?.remove();
  });
  return fresh;
}

const dialogsClosed = (driver: WebDriver) =>
  driver.wait(async () => (await driver.findElements({ css: '[role="dialog"]' })).length === 0, 10_000);

describe('a first reply whose soul no key routes', () => {
  const fresh = freshWindow();

  it('takes the sender’s model tooltip away when a dialog opens over the resting pointer', async () => {
    const { driver } = fresh.app;
    await openGeneral(driver);
    await (await located(driver, '#composer-input')).sendKeys('@persephone hello', Key.ENTER);
    await waitForText(driver, '#model-setup-modal', 'Manage OpenRouter key');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await dialogsClosed(driver);
    const tooltips = () =>
      driver.executeScript<string[]>(
        'return [...document.querySelectorAll("[role=tooltip]")].map((tooltip) => tooltip.textContent)',
      );
    const sender = () =>
      driver.findElement({
        xpath: '(//article[@data-status="failed"]//button[normalize-space(.)="Persephone"])[last()]',
      });
    // The pointer rests on the failed reply's sender: its model shows.
    await driver.wait(
      async () => {
        await driver
          .actions()
          .move({ origin: await sender(), x: 1, y: 0 })
          .move({ origin: await sender(), x: 2, y: 0 })
          .perform();
        return driver
          .wait(async () => (await tooltips()).includes('Soul / model: gpt-5'), 1_500)
          .then(
            () => true,
            () => false,
          );
      },
      15_000,
      'the model tooltip',
    );
    // Retried from the keyboard, the reply opens the key's dialog over the pointer, which stays where it was.
    await driver.executeScript(
      `[...document.querySelectorAll('article[data-status="failed"] button')].filter((button) => button.textContent.trim() === 'Retry reply').at(-1).focus()`,
    );
    await driver.actions().sendKeys(Key.ENTER).perform();
    await waitForText(driver, '#model-setup-modal', 'Manage OpenRouter key');
    await driver.wait(async () => (await tooltips()).length === 0, 3_000, 'the tooltip gone from over the dialog');
    await photographBothModes(driver, 'first-reply-dialog-without-tooltip');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await dialogsClosed(driver);
  });

  it('goes on to the soul once the key is saved, and never back to the key', { timeout: 90_000 }, async () => {
    const { driver } = fresh.app;
    await openGeneral(driver);
    const input = await located(driver, '#composer-input');
    await input.click();
    await input.sendKeys('@persephone what is left for the launch?', Key.ENTER);
    await waitForText(driver, '#model-setup-modal', 'Manage OpenRouter key');
    await (await located(driver, '#model-setup-key')).sendKeys(KEY, Key.ENTER);

    // The key is saved; the seeded soul "gpt-5" is still no catalog's model.
    await waitForText(driver, '[role="dialog"]', 'Choose a soul model');
    // Closed without a choice: the failed reply says why and offers the soul again.
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await dialogsClosed(driver);
    const failed = () =>
      driver.wait(
        until.elementLocated({
          xpath: '(//article[@data-status="failed"][.//button[normalize-space(.)="Choose soul"]])[last()]',
        }),
        15_000,
      );
    expect(await (await failed()).getText()).toContain(
      "Set up this Brivet's model with OpenRouter before sending a message. Choose an exact, provider-qualified model ID or a mapped Soul.",
    );
    await photographBothModes(driver, 'first-reply-choose-soul');

    // Retrying fails the same way and goes to the soul, not to an empty key dialog.
    await (await (await failed()).findElement({ xpath: './/button[normalize-space(.)="Retry reply"]' })).click();
    await waitForText(driver, '[role="dialog"]', 'Choose a soul model');
    expect(await driver.findElements({ css: '#model-setup-modal' })).toHaveLength(0);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await dialogsClosed(driver);

    // "Choose soul" opens the choice where the person is, on the soul's nearest models.
    await (await (await failed()).findElement({ xpath: './/button[normalize-space(.)="Choose soul"]' })).click();
    await waitForText(driver, '[role="dialog"]', 'Choose a soul model');
    await untilFocused(driver, 'the first model found', (now) => now.model === PICKED);
    expect(await driver.findElements({ css: '#conversation-view' })).toHaveLength(1);
    await photographBothModes(driver, 'first-reply-soul-choice');
  });
});

describe('a newcomer’s first reply', () => {
  const fresh = freshWindow();
  // Every key press and every text typed by the person, counted once each.
  let actions = 0;
  const act = async (driver: WebDriver, ...keys: string[]) => {
    actions += 1;
    await driver
      .actions()
      .sendKeys(...keys)
      .perform();
  };

  it(
    'reaches a reply from the first message by keyboard alone, in a handful of key presses',
    { timeout: 120_000 },
    async () => {
      const { driver } = fresh.app;
      await openGeneral(driver);
      await (await located(driver, '#composer-input')).click();

      await act(driver, '@persephone what is left for the launch?');
      await act(driver, Key.ENTER);
      // No key yet: the failed reply opens the key's dialog, ready for the key.
      await waitForText(driver, '#model-setup-modal', 'Manage OpenRouter key');
      await untilFocused(driver, 'the key field', (now) => now.id === 'model-setup-key');
      await photographBothModes(driver, 'first-reply-key');
      await act(driver, KEY);
      await act(driver, Key.ENTER);

      // The key cannot route the seeded soul "gpt-5": the setup goes on to the soul, its
      // nearest catalog models first, the first of them ready for Enter.
      await waitForText(driver, '[role="dialog"]', 'Choose a soul model');
      await untilFocused(driver, 'the first model found', (now) => now.model === PICKED && now.ring);
      await photographBothModes(driver, 'first-reply-soul');
      await act(driver, Key.ENTER);

      // The picked model is routed with the key just saved.
      await waitForText(driver, '#model-setup-modal', `OpenRouter model: ${PICKED}`);
      await untilFocused(driver, 'the saved key', (now) => now.id === 'model-setup-use-saved' && now.ring);
      await photographBothModes(driver, 'first-reply-route');
      await act(driver, Key.ENTER);

      // Back at the failed reply, the next key retries it.
      await untilFocused(driver, 'Retry reply', (now) => now.name === 'Retry reply' && now.ring);
      expect(await driver.findElements({ css: '[role="dialog"]' })).toHaveLength(0);
      await photographBothModes(driver, 'first-reply-retry');
      fresh.chat.answer(
        PICKED,
        streamedReply('Three items are left: copy, pricing and the launch note.', { pieces: 3 }),
      );
      await act(driver, Key.ENTER);

      const request = await fresh.chat.waitForRequest((received) => received.model === PICKED);
      expect(request.authorization).toBe(`Bearer ${KEY}`);
      await messageArticle(driver, 'Three items are left');
      await photographBothModes(driver, 'first-reply-answered');
      // Sending, the key and Enter, the model, the saved key, and the retry.
      expect(actions).toBeLessThanOrEqual(7);
    },
  );
});
