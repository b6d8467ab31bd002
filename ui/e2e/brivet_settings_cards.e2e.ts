// The newer cards of a Brivet's settings page in the real window, against the
// loopback stand-ins of the model services: the voice of the abilities panel,
// the coding-tool models and tool instructions, the reporting line, the
// runtime events and the avatar editor with its image-model dialog. Each is
// used once for real and photographed light and dark.
import { until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photographBothModes, saveScreenshot, startApp, type App, type Home } from './harness';
import { startHostedChat, type HostedChat } from './standIns/hostedChat';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

const BRIVET = 'brivet-persephone';
const WORKSPACE_KEY = 'brivet.workspace.local.v1';

const script = <T>(driver: WebDriver, body: string, ...args: unknown[]) => driver.executeScript<T>(body, ...args);

function located(driver: WebDriver, selector: string, timeout = 15_000): Promise<WebElement> {
  return driver.wait(until.elementLocated({ css: selector }), timeout);
}

async function click(driver: WebDriver, selector: string): Promise<void> {
  const element = await located(driver, selector);
  await script(driver, 'arguments[0].scrollIntoView({ block: "center" })', element);
  await driver.wait(until.elementIsEnabled(element), 10_000);
  await driver.wait(async () => {
    try {
      await element.click();
      return true;
    } catch (error) {
      if ((error as Error).name !== 'ElementClickInterceptedError') throw error;
      return false;
    }
  }, 10_000);
}

async function clickText(driver: WebDriver, selector: string, text: string): Promise<void> {
  const element = (await driver.wait(
    async () =>
      script<WebElement | null>(
        driver,
        `return [...document.querySelectorAll(arguments[0])].find((element) => element.textContent.trim() === arguments[1]) ?? null`,
        selector,
        text,
      ),
    10_000,
  )) as WebElement;
  await element.click();
}

const textOf = (driver: WebDriver, selector: string) =>
  script<string>(driver, 'return document.querySelector(arguments[0])?.textContent ?? ""', selector);

/** The element scrolled to the top, photographed in both colour modes. */
async function photograph(driver: WebDriver, selector: string, name: string): Promise<void> {
  await script(driver, 'document.querySelector(arguments[0])?.scrollIntoView({ block: "start" })', selector);
  await photographBothModes(driver, name);
}

describe('the newer cards of a Brivet’s settings page', () => {
  let home: Home;
  let app: App;
  let services: HostedChat;
  let scope: WorkspaceScope;

  beforeAll(async () => {
    services = await startHostedChat({ openRouterKeys: [], featherlessKeys: [] });
    home = makeHome(services.env);
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
    await script(app.driver, 'location.hash = arguments[0]', `#/brivets/${BRIVET}`);
    await located(app.driver, '#brivet-usage', 20_000);
  });

  afterEach(async (context) => {
    if (context.task.result?.state !== 'fail') return;
    await saveScreenshot(app.driver, `debug-${context.task.name.slice(0, 20)}.png`);
  });

  afterAll(async () => {
    await app?.stop();
    await services?.close();
    home?.remove();
  });

  const committed = async () => {
    const synced = await invokeInPage(app.driver, 'brivet_versions_sync', { scope, brivets: [] });
    return (synced.value as { brivet: Record<string, unknown> }[]).find((entry) => entry.brivet.id === BRIVET)!.brivet;
  };

  it('chooses a voice from the speech catalog and commits it', async () => {
    const { driver } = app;
    await click(driver, '#brivet-voice-extension');
    await clickText(driver, '[role=option]', 'Gemini Voices');
    await driver.wait(async () => (await committed()).voice !== undefined, 15_000);
    expect((await committed()).voice).toEqual({ extension: 'gemini', model: 'google/gemini-tts', voiceId: 'Kore' });
    await located(driver, '#brivet-abilities-voice-preview-generate');
    await photograph(driver, '#brivet-voice', 'brivet-voice');
  });

  it('lists the tool models, refreshes them, and shows the tool instructions', async () => {
    const { driver } = app;
    // Persephone starts with Codex enabled.
    await click(driver, '#brivet-tool-codex-model');
    const options = await driver.wait(
      async () =>
        script<string[]>(driver, 'return [...document.querySelectorAll("[role=option]")].map((o) => o.textContent)'),
      10_000,
    );
    expect(options[0]).toBe('Use the tool’s default model');
    expect(options.length).toBeGreaterThan(1);
    await driver.actions().sendKeys('\uE00C').perform();
    await click(driver, '#brivet-tools-refresh-models');
    await photograph(driver, '#brivet-tools', 'brivet-tools');

    await click(driver, '#brivet-prompt-preview-tool-instructions summary');
    await driver.wait(
      async () =>
        (await textOf(driver, '#brivet-prompt-preview-tool-instructions')).includes(
          'Your coding tools (data): [{"tool":"codex"',
        ),
      15_000,
    );
    await photograph(driver, '#brivet-prompt-preview-tool-instructions', 'brivet-tool-instructions');
  });

  it('changes whom the Brivet reports to and lists its runtime events', async () => {
    const { driver } = app;
    await click(driver, '#brivet-reports-to');
    await clickText(driver, '[role=option]', 'Hermes');
    await driver.wait(async () => {
      const stored = JSON.parse(await script<string>(driver, `return localStorage.getItem("${WORKSPACE_KEY}")`)) as {
        state: { orgChart: { id: string; managerId?: string }[] };
      };
      return stored.state.orgChart.find((entry) => entry.id === BRIVET)?.managerId === 'brivet-hermes';
    }, 15_000);
    await click(driver, '#brivet-runtime-events-refresh');
    await driver.wait(
      async () => /No runtime events yet\.|runtime\./.test(await textOf(driver, '#brivet-runtime-events')),
      15_000,
    );
    await photograph(driver, '#brivet-reporting', 'brivet-reporting');
  });

  it('chooses an image model in the avatar editor’s dialog', async () => {
    const { driver } = app;
    await click(driver, '#brivet-avatar-button');
    await located(driver, '#brivet-avatar-editor');
    expect(await (await located(driver, '#brivet-avatar-editor-prompt')).getAttribute('value')).toContain(
      'Inspired by the character and mythology of Persephone.',
    );
    await click(driver, '#brivet-avatar-editor-model');
    await located(driver, '#avatar-image-model-list', 25_000);
    expect(await textOf(driver, '#avatar-image-model-count')).toBe('1 of 1 image models');
    await (await located(driver, '#avatar-image-model-search')).sendKeys('nothing-like-this');
    await driver.wait(async () => (await textOf(driver, '#avatar-image-model-count')) === '0 of 1 image models', 5_000);
    const search = await located(driver, '#avatar-image-model-search');
    await script(driver, 'arguments[0].select()', search);
    await search.sendKeys('painter');
    await driver.wait(async () => (await textOf(driver, '#avatar-image-model-count')) === '1 of 1 image models', 5_000);
    await photograph(driver, '[role=dialog]', 'brivet-image-model-dialog');
    await clickText(driver, '#avatar-image-model-list [role=option] span', 'Acme Painter 1');
    await driver.wait(
      async () => (await driver.findElements({ css: '#avatar-image-model-dialog' })).length === 0,
      10_000,
    );
    expect(await textOf(driver, '#brivet-avatar-editor-model')).toBe('acme/painter-1');
    await photograph(driver, '#brivet-avatar-editor', 'brivet-avatar-editor');
  });
});
