// A newcomer's first session in the running window at 1280x800, from an
// empty profile: the seed workspace, a first message to a Brivet with no
// model set up and the way from its failure into the setup, a key checked
// against the loopback stand-in of the model service, the window by keyboard
// alone, bad input where a person types it, and a restart that keeps the
// open channel, the drafts and what was read.
import { Key, until, type WebDriver } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photographBothModes, saveScreenshot, startApp, type App, type Home } from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { clickFresh, messageArticle, untilFresh } from './support/conversationPage';
import { untilSteady } from './support/steady';

const KEY = 'sk-or-newcomer-6a0c31';
// The seeded Brivets' soul and the OpenRouter model it is routed to.
const SEEDED_ROUTE = 'openai/gpt-5';

const located = (driver: WebDriver, css: string, timeout = 15_000) =>
  driver.wait(until.elementLocated({ css }), timeout);

const textOf = (driver: WebDriver, css: string) =>
  driver.executeScript<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', css);

async function waitForText(driver: WebDriver, css: string, text: string, timeout = 15_000): Promise<void> {
  await driver.wait(async () => (await textOf(driver, css))?.includes(text) ?? false, timeout, `"${text}" in ${css}`);
}

async function waitUntilGone(driver: WebDriver, css: string): Promise<void> {
  await driver.wait(
    () => driver.executeScript<boolean>('return document.querySelector(arguments[0]) === null', css),
    15_000,
    `${css} to close`,
  );
}

const press = (driver: WebDriver, ...keys: string[]) =>
  driver
    .actions()
    .sendKeys(...keys)
    .perform();

/** The sidebar card of a conversation: its preview line and unread badge. */
const card = (driver: WebDriver, id: string) =>
  driver.executeScript<{ text: string; unread: string | null }>(
    `const card = document.getElementById('sidebar-conversation-' + arguments[0]);
     return { text: card?.innerText ?? '', unread: card?.querySelector('[aria-label$=" unread"]')?.getAttribute('aria-label') ?? null };`,
    id,
  );

interface Focused {
  name: string;
  region: string;
  ring: boolean;
  visible: boolean;
}

/**
 * What holds the keyboard focus: a name a person would recognise, the part
 * of the window it lies in, whether a focus ring is drawn on it or its
 * wrapper, and whether it lies inside the window.
 */
const focused = (driver: WebDriver) =>
  driver.executeScript<Focused>(`
    const element = document.activeElement;
    if (!element || element === document.body) return { name: 'body', region: 'none', ring: false, visible: false };
    const name = [element.tagName.toLowerCase(), element.id && '#' + element.id,
      element.getAttribute('aria-label') ?? (element.innerText ?? '').trim().slice(0, 30)].filter(Boolean).join(' ');
    const region = element.closest('#workspace-rail') ? 'rail'
      : element.closest('[role="dialog"]') ? 'dialog'
      : element.closest('#composer-input, [data-composer]') || element.id === 'composer-input' ? 'composer'
      : element.closest('aside, nav, [id^="sidebar"]') ? 'sidebar'
      : element.closest('main, #conversation-view') ? 'main' : 'other';
    if (element.id === 'sidebar-resizer') {
      const line = element.firstElementChild.getBoundingClientRect();
      return { name, region: 'sidebar', ring: line.width >= 2, visible: true };
    }
    const drawn = (node) => {
      const style = getComputedStyle(node);
      const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;
      return outline || (style.boxShadow !== 'none' && style.boxShadow !== '');
    };
    const text = element.matches('input, textarea, [contenteditable="true"]');
    // A text field shows focus by its caret and its frame's colour.
    const framed = (node) => parseFloat(getComputedStyle(node).borderWidth) > 0;
    let ring = drawn(element) || (text && framed(element));
    for (let node = element.parentElement, depth = 0; !ring && node && depth < 3; node = node.parentElement, depth++) {
      ring = text ? drawn(node) || framed(node) : drawn(node) && node.matches(':focus-within');
    }
    const box = element.getBoundingClientRect();
    const visible = box.width > 0 && box.height > 0 && box.bottom > 0 && box.right > 0
      && box.top < innerHeight && box.left < innerWidth;
    return { name, region, ring, visible };`);

describe('a newcomer’s first session', () => {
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
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  });

  afterEach(async (context) => {
    if (context.task.result?.state === 'fail' && app) await saveScreenshot(app.driver, 'newcomer-failure.png');
  });

  afterAll(async () => {
    // The session's Secret Service outlives this file: later files expect no saved keys.
    if (app) await invokeInPage(app.driver, 'openrouter_forget_key', {});
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  it('opens on the seed workspace', async () => {
    const { driver } = app;
    await located(driver, '#sidebar-conversation-channel-general', 20_000);
    await photographBothModes(driver, 'newcomer-first-start');
    await clickFresh(driver, () => located(driver, '#sidebar-conversation-channel-general'));
    await located(driver, '#composer-input');
    await photographBothModes(driver, 'newcomer-general');
  });

  it(
    'goes from a first reply that needs a model into its setup, refuses a wrong key, and answers once set up',
    { timeout: 120_000 },
    async () => {
      const { driver } = app;
      const input = await located(driver, '#composer-input');
      await input.click();
      await input.sendKeys('@persephone hello', Key.ENTER);
      await waitForText(driver, '#model-setup-modal', 'OpenRouter');
      await photographBothModes(driver, 'newcomer-setup-opens');

      const modal = await located(driver, '#model-setup-modal');
      const newKey = await modal.findElements({ xpath: './/button[normalize-space(.)="Setup a new key"]' });
      if (newKey.length > 0) await newKey[0]!.click();
      const key = await located(driver, '#model-setup-key');
      await key.sendKeys('sk-or-not-a-real-key');
      await (await located(driver, '#model-setup-connect')).click();
      // Said of the key just typed, where the person looks.
      await waitForText(driver, '#model-setup-status', 'OpenRouter rejected this key. Check it and try again.');
      await photographBothModes(driver, 'newcomer-setup-wrong-key');
      // The refused key stays in the field to be mended, and nothing was saved.
      expect(await key.getAttribute('value')).toBe('sk-or-not-a-real-key');

      chat.answer(SEEDED_ROUTE, streamedReply('Hello, glad to meet you.', { pieces: 3 }));
      // Mended by keyboard: Enter in the key field connects.
      await key.sendKeys(...Array<string>(20).fill(Key.BACK_SPACE), KEY);
      await driver.wait(async () => (await key.getAttribute('value')) === KEY, 5_000, 'the mended key');
      await key.sendKeys(Key.ENTER);
      await waitUntilGone(driver, '#model-setup-modal');
      await photographBothModes(driver, 'newcomer-after-setup');

      // The seeded soul is no catalog's model: the key alone does not route it, so the setup
      // goes on to the soul, on the catalog models nearest the seeded one.
      const choice = () => located(driver, '#conversation-soul-choice-results button[data-model="openai/gpt-5"]');
      expect(await (await choice()).getText()).toContain('OpenAI: GPT-5');
      await photographBothModes(driver, 'newcomer-choose-soul');
      await clickFresh(driver, choice);
      const useSaved = await located(driver, '#model-setup-use-saved');
      await photographBothModes(driver, 'newcomer-soul-setup');
      await driver.wait(until.elementIsEnabled(useSaved), 10_000);
      await useSaved.click();
      await waitUntilGone(driver, '#model-setup-modal');

      await clickFresh(driver, () =>
        driver.findElement({ xpath: '//article[@data-status="failed"]//button[normalize-space(.)="Retry reply"]' }),
      );
      const request = await chat.waitForRequest((received) => received.model === SEEDED_ROUTE);
      expect(request.authorization).toBe(`Bearer ${KEY}`);
      await messageArticle(driver, 'Hello, glad to meet you.');
      await photographBothModes(driver, 'newcomer-first-reply');
    },
  );

  it('reaches every part of the window by keyboard, with a ring on what has focus', async () => {
    const { driver } = app;
    await clickFresh(driver, () => located(driver, '#sidebar-conversation-channel-general'));
    await located(driver, '#composer-input');
    await driver.executeScript('document.activeElement?.blur()');
    const seen: Focused[] = [];
    for (let step = 0; step < 70; step++) {
      await press(driver, Key.TAB);
      seen.push(await focused(driver));
    }
    // Shift+Tab walks back the way Tab came.
    await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    expect((await focused(driver)).name).toBe(seen.at(-2)!.name);
    // How a focused card and rail button look, in both colour modes.
    for (
      let step = 0;
      step < 30 && !(await focused(driver)).name.includes('#sidebar-conversation-channel-product');
      step++
    )
      await press(driver, Key.TAB);
    await photographBothModes(driver, 'newcomer-keyboard-focus');
    const regions = new Set(seen.map((entry) => entry.region));
    expect(regions).toContain('rail');
    expect(regions).toContain('sidebar');
    expect(regions).toContain('composer');
    expect(seen.filter((entry) => !entry.ring).map((entry) => entry.name)).toEqual([]);
    expect(seen.filter((entry) => !entry.visible).map((entry) => entry.name)).toEqual([]);
  });

  it('opens, walks and closes the channel dialog by keyboard, with a sentence for each bad name', async () => {
    const { driver } = app;
    const create = await driver.wait(
      until.elementLocated({ xpath: '//button[normalize-space(.)="Create channel"]' }),
      10_000,
    );
    await driver.executeScript('arguments[0].focus()', create);
    await press(driver, Key.ENTER);
    const dialog = await located(driver, '[role="dialog"]');
    await untilSteady(driver, dialog);
    const name = await focused(driver);
    expect(name.region).toBe('dialog');
    const submit = () => dialog.findElement({ xpath: './/button[normalize-space(.)="Create channel"]' });
    // Empty: nothing to create.
    expect(await (await submit()).isEnabled()).toBe(false);
    await press(driver, 'my channel!');
    await waitForText(driver, '[role="dialog"]', 'Use letters, numbers, hyphens, or underscores.');
    await photographBothModes(driver, 'newcomer-channel-odd-name');
    await press(driver, ...Array<string>(11).fill(Key.BACK_SPACE), 'x'.repeat(90));
    await photographBothModes(driver, 'newcomer-channel-long-name');
    // The field holds the longest name a channel may have, and takes it as valid.
    expect(await driver.executeScript<string>('return document.activeElement.value')).toBe('x'.repeat(80));
    expect(await (await submit()).isEnabled()).toBe(true);
    // Tab stays inside the open dialog and comes round again.
    for (let step = 0; step < 6; step++) {
      await press(driver, Key.TAB);
      expect((await focused(driver)).region).toBe('dialog');
    }
    await press(driver, Key.ESCAPE);
    await waitUntilGone(driver, '[role="dialog"]');
    // Focus goes back to the button that opened it.
    expect(await focused(driver)).toMatchObject({ name: 'button Create channel', ring: true });
  });

  it('keeps the open channel, the drafts and what was read across a restart', async () => {
    let { driver } = app;
    await untilFresh(async () => (await located(driver, '#sidebar-conversation-channel-product')).click());
    const input = await located(driver, '#composer-input');
    await input.click();
    await input.sendKeys('a draft for product');
    await clickFresh(driver, () => located(driver, '#sidebar-conversation-channel-general'));
    await (await located(driver, '#composer-input')).sendKeys('a draft for general');
    const before = {
      general: await card(driver, 'channel-general'),
      product: await card(driver, 'channel-product'),
      launch: await card(driver, 'gdm-launch'),
    };
    await app.stop();
    app = await startApp(home);
    driver = app.driver;
    await driver.manage().window().setRect({ width: 1280, height: 800 });
    const composer = await located(driver, '#composer-input', 20_000);
    await driver.wait(async () => (await composer.getAttribute('value')) === 'a draft for general', 10_000);
    await photographBothModes(driver, 'newcomer-after-restart');
    expect(await card(driver, 'channel-general')).toEqual(before.general);
    expect(await card(driver, 'channel-product')).toEqual(before.product);
    expect(await card(driver, 'gdm-launch')).toEqual(before.launch);
    await clickFresh(driver, () => located(driver, '#sidebar-conversation-channel-product'));
    await driver.wait(
      async () => (await (await located(driver, '#composer-input')).getAttribute('value')) === 'a draft for product',
      10_000,
    );
  });
});
