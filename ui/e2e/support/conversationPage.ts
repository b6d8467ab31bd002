// Finding one's way around the conversation view in the running window:
// opening a channel, reading and typing messages, their menus, and
// screenshots. Shared by the window tests of the conversation view.
import { Key, until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { untilSteady } from './steady';

export const script = <T>(driver: WebDriver, body: string, ...args: unknown[]) =>
  driver.executeScript<T>(body, ...args);

export interface Scope {
  workspaceId: string;
  userId: string;
  apiOrigin: string;
}

export async function openGeneral(driver: WebDriver): Promise<void> {
  const card = await driver.wait(until.elementLocated({ css: '#sidebar-conversation-channel-general' }), 20_000);
  await card.click();
  await driver.wait(until.elementLocated({ css: '#composer-input' }), 10_000);
}

export async function storedScope(driver: WebDriver): Promise<Scope> {
  const read = async () =>
    JSON.parse(
      (await script<string | null>(driver, 'return localStorage.getItem("brivet.workspace.local.v1")')) ?? 'null',
    ) as {
      apiOrigin: string;
      state: { workspace: { id: string; chiefOfStaffId?: string }; me: { id: string } };
    } | null;
  await driver.wait(async () => (await read())?.state.workspace.chiefOfStaffId !== undefined, 20_000);
  const stored = (await read())!;
  return { workspaceId: stored.state.workspace.id, userId: stored.state.me.id, apiOrigin: stored.apiOrigin };
}

/** The bodies of the shown messages, in order. */
export const shownBodies = (driver: WebDriver) =>
  script<string[]>(
    driver,
    'return [...document.querySelectorAll("#message-list article .markdown-body")].map((body) => body.textContent.trim())',
  );

// Generous: a message sent while Brivets are still weighing the previous one is shown once they are done.
export async function messageArticle(driver: WebDriver, text: string): Promise<WebElement> {
  return driver.wait(
    until.elementLocated({
      xpath: `//article[.//div[contains(@class,"markdown-body")][contains(normalize-space(.), "${text}")]]`,
    }),
    30_000,
  );
}

/**
 * Waits until no Brivet is still weighing a message of the conversation and
 * the list has come to rest. Their verdicts change the list, and a list that
 * moves closes a menu open on one of its messages: a click meant for the
 * menu would land on the message beneath.
 */
export async function untilSettled(driver: WebDriver, conversationId = 'channel-general'): Promise<void> {
  await driver.wait(
    () =>
      driver.executeAsyncScript<boolean>(
        `const [conversationId, done] = arguments;
         const atRest = (then) => {
           const list = document.getElementById('message-list');
           const top = list?.scrollTop;
           requestAnimationFrame(() => requestAnimationFrame(() => then(list?.scrollTop === top)));
         };
         window.brivet.conversation(conversationId).then(
           (state) => {
             const weighing = state.busy || state.events.some((receipt) => ['queued', 'evaluating'].includes(receipt.status));
             if (weighing) done(false);
             else atRest(done);
           },
           () => done(false));`,
        conversationId,
      ),
    30_000,
  );
}

export async function chooseMenuItem(driver: WebDriver, article: WebElement, item: string): Promise<void> {
  // The pointer resting on the row draws its menu button (one that opens a menu). A row drawn
  // anew beneath the pointer waits for it to move, as it would for a person's hand.
  const trigger = { css: 'button[aria-label="Message actions"][aria-expanded]' };
  let nudge = 0;
  await driver.wait(async () => {
    await driver
      .actions()
      .move({ origin: article, x: nudge++ % 2, y: 0 })
      .perform();
    return driver
      .wait(async () => (await article.findElements(trigger)).length > 0, 1_000)
      .then(
        () => true,
        () => false,
      );
  }, 8_000);
  await (await article.findElement(trigger)).click();
  const entry = await driver.wait(
    until.elementLocated({ xpath: `//li[@role="menuitem"][normalize-space(.)="${item}"]` }),
    5_000,
  );
  await driver.wait(until.elementIsVisible(entry), 5_000);
  // The menu opens with a short animation; a click while it runs lands beside the item.
  await untilSteady(driver, entry);
  await entry.click();
}

/** Runs `step` again (up to three times) when the list drew an element it held anew meanwhile. */
export async function untilFresh<T>(step: () => Promise<T>): Promise<T> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await step();
    } catch (error) {
      if (attempt >= 2 || !(error instanceof Error) || error.name !== 'StaleElementReferenceError') throw error;
    }
  }
}

/** Clicks what `find` locates, finding it again when the list drew it anew meanwhile. */
export async function clickFresh(driver: WebDriver, find: () => Promise<WebElement>): Promise<void> {
  await driver.wait(async () => {
    try {
      await (await find()).click();
      return true;
    } catch (error) {
      // Drawn anew meanwhile, or still covered by something that is animating away.
      if (
        error instanceof Error &&
        /stale|not found|no such element|intercepted/i.test(`${error.name} ${error.message}`)
      )
        return false;
      throw error;
    }
  }, 10_000);
}

/**
 * Closes the model setup that a reply failing for want of it opened by itself
 * (the seeded Brivets have no model set up), once the conversation is at rest.
 */
export async function closeModelSetup(driver: WebDriver): Promise<void> {
  await untilSettled(driver);
  const close = await driver.findElements({ css: '#model-setup-close' });
  if (close.length === 0) return;
  await close[0]!.click();
  await driver.wait(async () => (await driver.findElements({ css: '#model-setup-modal' })).length === 0, 10_000);
}

export async function type(driver: WebDriver, text: string): Promise<void> {
  const input = await driver.findElement({ css: '#composer-input' });
  await input.click();
  await input.sendKeys(text);
}

/** Types the text into the composer and sends it with Enter. */
export async function send(driver: WebDriver, text: string): Promise<void> {
  await type(driver, text);
  await (await driver.findElement({ css: '#composer-input' })).sendKeys(Key.ENTER);
}

/** Empties the composer as a person would: select everything, then delete. */
export async function clearComposer(driver: WebDriver): Promise<void> {
  const input = await driver.findElement({ css: '#composer-input' });
  await input.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
}
