// Model setup, souls and media in the running window, against the loopback
// stand-in of the model services and the test session's real Secret Service:
// keys typed into the setup dialog, the frames view, OpenRouter, Featherless
// and local souls picked for a Brivet, an avatar generated and kept across a
// restart, a voice preview, and an old page's profile moved into the database.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  dataDir,
  invokeInPage,
  makeHome,
  photographBothModes,
  saveScreenshot,
  startApp,
  type App,
  type Home,
} from './harness';
import { startHostedChat, type HostedChat } from './standIns/hostedChat';
import { solidPng } from './support/png';
import { untilSteady } from './support/steady';

const OPENROUTER_KEY = 'sk-or-e2e-typed-7f3a9c51';
const FEATHERLESS_KEY = 'fl-e2e-typed-52be10d4';
const SONNET = 'Claude Sonnet 5.5 (Max, Default Fallback)';

interface Stored {
  apiOrigin: string;
  state: {
    workspace: { id: string };
    me: { id: string };
    brivets: { id: string; displayName: string; soul: string; [key: string]: unknown }[];
  };
}

const script = <T>(driver: WebDriver, body: string, ...args: unknown[]) => driver.executeScript<T>(body, ...args);

function located(driver: WebDriver, selector: string, timeout = 10_000): Promise<WebElement> {
  return driver.wait(until.elementLocated({ css: selector }), timeout);
}

/** Clicks once the element is enabled and nothing covers it (a dialog may still be opening). */
async function click(driver: WebDriver, selector: string): Promise<void> {
  const element = await located(driver, selector);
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

const textOf = (driver: WebDriver, selector: string) =>
  script<string | null>(driver, 'return document.querySelector(arguments[0])?.textContent ?? null', selector);

async function waitForText(driver: WebDriver, selector: string, text: string, timeout = 15_000): Promise<void> {
  await driver.wait(async () => (await textOf(driver, selector))?.includes(text) ?? false, timeout);
}

// A lookup during a redraw can meet an element on its way out: that counts as not gone yet.
const gone = (driver: WebDriver, selector: string) =>
  driver.wait(async () => {
    try {
      return (await driver.findElements({ css: selector })).length === 0;
    } catch {
      return false;
    }
  }, 15_000);

/**
 * Opens the soul picker's menu with the picker at the top of the window: a menu that would
 * open below the fold closes as soon as the page scrolls to reach one of its items.
 */
async function openSoulMenu(driver: WebDriver): Promise<void> {
  await script(driver, 'document.getElementById("brivet-soul-picker-dropdown").scrollIntoView({ block: "start" })');
  await click(driver, '#brivet-soul-picker-dropdown');
}

/**
 * Picks `text` in the soul menu. The page may still be settling when the menu opens (a card
 * above it finishing its load moves the scroll position), which closes the menu: open it again.
 */
async function chooseInSoulMenu(driver: WebDriver, text: string): Promise<void> {
  for (let attempt = 0; ; attempt++) {
    await openSoulMenu(driver);
    try {
      await clickText(driver, '[role=menuitemradio]', text, 4_000);
      return;
    } catch (error) {
      if (attempt >= 2 || !(error instanceof Error) || error.name !== 'TimeoutError') throw error;
    }
  }
}

/** Clicks the first element under `scope` whose text is exactly `text`. */
async function clickText(driver: WebDriver, scope: string, text: string, timeout = 10_000): Promise<void> {
  const find = () =>
    driver.wait(
      async () =>
        script<WebElement | null>(
          driver,
          `return [...document.querySelectorAll(arguments[0])].find((element) => element.textContent.trim() === arguments[1]) ?? null`,
          scope,
          text,
        ),
      timeout,
    );
  // The page may draw the item again while it settles, so it is looked up again on every attempt.
  for (let attempt = 0; ; attempt++) {
    try {
      const element = (await find()) as WebElement;
      await untilSteady(driver, element);
      await element.click();
      return;
    } catch (error) {
      if (attempt >= 2 || !(error instanceof Error) || error.name !== 'StaleElementReferenceError') throw error;
    }
  }
}

/** Everything the page keeps: local storage and every IndexedDB record, as text. */
function pageStorage(driver: WebDriver): Promise<string> {
  return driver.executeAsyncScript<string>(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const records = [JSON.stringify(Object.entries(localStorage))];
      for (const { name } of await indexedDB.databases()) {
        const database = await new Promise((resolve, reject) => {
          const request = indexedDB.open(name);
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
        for (const store of database.objectStoreNames) {
          const all = await new Promise((resolve) => {
            const request = database.transaction(store).objectStore(store).getAll();
            request.onsuccess = () => resolve(request.result);
          });
          records.push(JSON.stringify(all));
        }
        database.close();
      }
      return records.join('\\n');
    })().then(done, (error) => done('failed: ' + error));`);
}

/** One record of the profile database, or null. */
function storedProfile(driver: WebDriver, key: string): Promise<Record<string, unknown> | null> {
  return driver.executeAsyncScript(
    `const [key, done] = arguments;
     const request = indexedDB.open('brivet-profiles', 1);
     request.onsuccess = () => {
       const read = request.result.transaction('profiles').objectStore('profiles').get(key);
       read.onsuccess = () => done(read.result ?? null);
       read.onerror = () => done(null);
     };
     request.onerror = () => done(null);`,
    key,
  );
}

describe('model setup, souls and media in the running window', () => {
  let services: HostedChat;
  let home: Home;
  let app: App;
  let stored: Stored;
  let brivet: Stored['state']['brivets'][number];
  let legacyKey: string;

  const readStored = async () =>
    JSON.parse(
      (await script<string | null>(app.driver, 'return localStorage.getItem("brivet.workspace.local.v1")')) ?? 'null',
    ) as Stored | null;
  const scope = () => ({
    workspaceId: stored.state.workspace.id,
    userId: stored.state.me.id,
    apiOrigin: stored.apiOrigin,
  });
  const soulLabel = () => `Soul model for ${brivet.displayName}: `;
  const soulShown = async () =>
    script<string | null>(
      app.driver,
      'return document.getElementById("brivet-soul-picker-dropdown")?.getAttribute("aria-label") ?? null',
    );

  async function launch(): Promise<void> {
    app = await startApp(home);
    await app.driver.wait(async () => ((await readStored())?.state.brivets.length ?? 0) > 0, 20_000);
    stored = (await readStored())!;
  }

  async function openSettings(): Promise<void> {
    await click(app.driver, '#workspace-rail [aria-label="Profile menu"]');
    await (await located(app.driver, '[role=menuitem]')).click();
    await located(app.driver, '#settings-secret-openrouter');
  }

  async function openProfile(): Promise<void> {
    await script(app.driver, 'location.hash = arguments[0]', `#/brivets/${brivet.id}`);
    await located(app.driver, '#brivet-soul-picker-dropdown');
  }

  beforeAll(async () => {
    services = await startHostedChat({ openRouterKeys: [OPENROUTER_KEY], featherlessKeys: [FEATHERLESS_KEY] });
    home = makeHome({
      BRIVET_OPENROUTER_API_ORIGIN: services.origin,
      BRIVET_FEATHERLESS_API_ORIGIN: services.origin,
      BRIVET_HUGGINGFACE_API_ORIGIN: services.origin,
    });
    // Only keys typed into the dialog may reach the services.
    delete home.env.OPENROUTER_API_KEY;
    delete home.env.FEATHERLESS_API_KEY;
    await launch();
    brivet = stored.state.brivets[0]!;
  });

  // A failed step leaves a picture of the window behind.
  afterEach(async (context) => {
    if (context.task.result?.state !== 'fail') return;
    await saveScreenshot(app.driver, `models-failure-${context.task.name.slice(0, 24).replace(/\W+/g, '-')}.png`);
  });

  afterAll(async () => {
    // The session's Secret Service outlives this file: later files expect no saved keys.
    if (app) {
      await invokeInPage(app.driver, 'openrouter_forget_key', {});
      await invokeInPage(app.driver, 'featherless_forget_key', {});
    }
    await app?.stop();
    await services?.close();
    home?.remove();
  });

  it('saves a typed OpenRouter key from the settings page and shows it connected; the page keeps no copy', async () => {
    const { driver } = app;
    await openSettings();
    await waitForText(driver, '#settings-secret-openrouter-status', 'No saved key');
    await script(driver, 'document.getElementById("settings-secrets-title").scrollIntoView()');
    await photographBothModes(driver, 'settings-provider-keys');

    await click(driver, '#settings-secret-openrouter');
    const field = await located(driver, '#model-setup-modal #model-setup-key');
    await field.sendKeys(OPENROUTER_KEY);
    await photographBothModes(driver, 'setup-dialog');
    await click(driver, '#model-setup-connect');
    await gone(driver, '#model-setup-modal');
    await waitForText(driver, '#settings-secret-openrouter-status', 'OpenRouter connected');
    await photographBothModes(driver, 'settings-provider-keys-connected');

    const checks = services.serviceRequests.filter((request) => request.path === '/api/v1/key');
    expect(checks.at(0)?.authorization).toBe(`Bearer ${OPENROUTER_KEY}`);
    expect(await pageStorage(driver)).not.toContain('failed:');
    expect(await pageStorage(driver)).not.toContain(OPENROUTER_KEY);
    expect(await script<string>(driver, 'return document.documentElement.outerHTML')).not.toContain(OPENROUTER_KEY);
  });

  it('connects Featherless from the frames view, with the frames store beside it', async () => {
    const { driver } = app;
    await click(driver, '#workspace-rail [aria-label="Rodudu / plugins"]');
    await located(driver, '#frame-settings');
    await waitForText(driver, '#frames-store-count', '3 frames');
    await photographBothModes(driver, 'frames-view');

    await click(driver, '#frame-settings-featherless-connect');
    await waitForText(driver, '#model-setup-modal', 'Manage Featherless key');
    await (await located(driver, '#model-setup-key')).sendKeys(FEATHERLESS_KEY);
    await click(driver, '#model-setup-connect');
    await gone(driver, '#model-setup-modal');
    await waitForText(driver, '#frame-settings-featherless-key', 'Featherless connected');
    expect(services.serviceRequests.find((request) => request.path === '/v1/plan')?.authorization).toBe(
      `Bearer ${FEATHERLESS_KEY}`,
    );
    expect(await pageStorage(driver)).not.toContain(FEATHERLESS_KEY);
  });

  it('picks an OpenRouter, a Featherless and a local soul for a Brivet, each saved once set up', async () => {
    const { driver } = app;
    await openProfile();
    await photographBothModes(driver, 'brivet-soul-picker');

    // OpenRouter: the frame's choice is routed with the saved key before it becomes the soul.
    await chooseInSoulMenu(driver, `Anthropic: ${SONNET}`);
    await waitForText(
      driver,
      '#model-setup-modal #model-setup-routing',
      'OpenRouter model: anthropic/claude-sonnet-5.5',
    );
    await click(driver, '#model-setup-use-saved');
    await gone(driver, '#model-setup-modal');
    await driver.wait(async () => (await soulShown()) === `${soulLabel()}${SONNET}`, 20_000);
    const routes = JSON.parse(readFileSync(join(dataDir(home), 'openrouter-models.json'), 'utf8')) as Record<
      string,
      { openrouterId: string }
    >;
    expect(routes['claude-sonnet-5-5']?.openrouterId).toBe('anthropic/claude-sonnet-5.5');

    // Featherless: browsed in the dialog, enabled with the saved Featherless key.
    await chooseInSoulMenu(driver, 'Browse all models…');
    await located(driver, '#brivet-soul-picker-dialog');
    await click(driver, '[data-key="featherless"]');
    await located(driver, '[data-model="featherless:meta-llama/llama-3.1-8b"]', 20_000);
    expect(await driver.findElements({ css: '[data-model="featherless:acme/embedder"]' })).toHaveLength(0);
    await photographBothModes(driver, 'soul-picker-dialog');
    await click(driver, '[data-model="featherless:meta-llama/llama-3.1-8b"]');
    await waitForText(driver, '#model-setup-modal', 'Featherless model: meta-llama/llama-3.1-8b');
    await click(driver, '#model-setup-use-saved');
    await gone(driver, '#model-setup-modal');
    await driver.wait(async () => (await soulShown()) === `${soulLabel()}Featherless · Llama 3.1 8B`, 20_000);

    // Local: a Transformers model found on Hugging Face, served on this machine.
    await chooseInSoulMenu(driver, 'Browse all models…');
    await click(driver, '#brivet-soul-picker-dialog [data-key="huggingface"]');
    await (await located(driver, '#brivet-soul-picker-dialog-search')).sendKeys('qwen');
    await click(driver, '[data-model="Qwen/Qwen3-0.6B"]');
    expect(await (await located(driver, '#brivet-soul-picker-dialog-local-model')).getAttribute('value')).toBe(
      'Qwen/Qwen3-0.6B',
    );
    await click(driver, '#brivet-soul-picker-dialog-local-save');
    await gone(driver, '#brivet-soul-picker-dialog');
    await driver.wait(async () => (await soulShown()) === `${soulLabel()}transformers · Qwen/Qwen3-0.6B`, 20_000);
    const search = services.serviceRequests.filter((request) => request.path.startsWith('/api/models?'));
    expect(search.at(-1)?.path).toContain('search=qwen&filter=transformers&pipeline_tag=text-generation');

    // Each choice was committed as the Brivet's soul.
    await driver.wait(
      async () =>
        (await readStored())?.state.brivets.find((entry) => entry.id === brivet.id)?.soul.startsWith('local:'),
      10_000,
    );
  });

  it('generates an avatar into the media store, plays a voice preview, and moves an old profile on restart', async () => {
    let { driver } = app;
    await openProfile();
    await click(driver, '#brivet-avatar-model');
    await clickText(driver, '[role=option]', 'Acme Painter 1');
    await click(driver, '#brivet-avatar-generate');
    const candidate = await located(driver, '#brivet-avatar-candidates li', 30_000);
    const use = await candidate.findElement({ css: 'button' });
    await driver.wait(until.elementIsEnabled(use), 10_000);
    await use.click();
    await driver.wait(async () => (await use.getText()) === 'Avatar', 10_000);
    expect(existsSync(join(dataDir(home), 'media', 'avatars'))).toBe(true);
    // The profile card above shows the chosen avatar at once.
    await driver.wait(
      () =>
        script<boolean>(
          driver,
          `const image = document.querySelector('#brivet-avatar-button img');
           return !!image && image.complete && image.naturalWidth > 0;`,
        ),
      10_000,
      'the chosen avatar on the profile card',
    );
    await script(driver, 'document.getElementById("brivet-detail").scrollIntoView({ block: "start" })');
    await photographBothModes(driver, 'avatar-chosen');

    // A voice saved in the Brivet's settings is previewed as playable audio.
    const [record] = (
      await invokeInPage(driver, 'brivet_versions_sync', {
        scope: scope(),
        brivets: (await readStored())!.state.brivets.filter((entry) => entry.id === brivet.id),
      })
    ).value as { brivet: Record<string, unknown>; revision: string }[];
    const saved = await invokeInPage(driver, 'brivet_version_save', {
      scope: scope(),
      brivet: { ...record!.brivet, voice: { extension: 'gemini', model: 'google/gemini-tts', voiceId: 'Kore' } },
      expected: record!.revision,
      message: 'Change voice',
    });
    expect(saved.error).toBeUndefined();

    // An older page kept the owner's profile in local storage with the image inline.
    legacyKey = `brivet:profile:v1:${JSON.stringify([stored.apiOrigin, stored.state.workspace.id, stored.state.me.id, stored.state.me.id])}`;
    const inline = `data:image/png;base64,${solidPng(16, 16, [0xf5, 0x9e, 0x0b]).toString('base64')}`;
    await script(
      driver,
      'localStorage.setItem(arguments[0], arguments[1])',
      legacyKey,
      JSON.stringify({ avatar: inline, prompt: 'Amber square' }),
    );

    await app.stop();
    await launch();
    driver = app.driver;

    // The chosen avatar and its candidate load from the media store after the restart.
    await openProfile();
    await located(driver, '#brivet-avatar-candidates img');
    const loadedWidths = () =>
      script<number[]>(
        driver,
        'return [...document.querySelectorAll("#brivet-detail img")].map((image) => image.naturalWidth)',
      );
    await driver.wait(async () => (await loadedWidths()).every((width) => width > 0), 10_000);
    expect(await loadedWidths()).toEqual([48, 48]);

    await click(driver, '#brivet-abilities-voice-preview-generate');
    const player = await located(driver, '#brivet-abilities-voice-preview-player', 30_000);
    expect(await player.getAttribute('src')).toMatch(/^data:audio\/wav;base64,/);
    const duration = await driver.executeAsyncScript<number>(
      `const [audio, done] = arguments;
       if (audio.readyState >= 1) done(audio.duration);
       audio.addEventListener('loadedmetadata', () => done(audio.duration));
       audio.addEventListener('error', () => done(-1));`,
      player,
    );
    expect(duration).toBeCloseTo(0.25, 1);
    const speech = services.serviceRequests.find((request) => request.path === '/api/v1/audio/speech');
    expect(JSON.parse(speech!.body)).toMatchObject({
      model: 'google/gemini-tts',
      response_format: 'pcm',
      voice: 'Kore',
    });

    const moved = await storedProfile(driver, legacyKey);
    expect(moved).toMatchObject({ prompt: 'Amber square', avatarMedia: { mimeType: 'image/png' } });
    expect(moved).not.toHaveProperty('avatar');
    expect((moved!.previews as { media: { id: string } }[]).map((preview) => preview.media.id)).toEqual([
      (moved!.avatarMedia as { id: string }).id,
    ]);
    expect(await script<string | null>(driver, 'return localStorage.getItem(arguments[0])', legacyKey)).toBeNull();

    // The keys came back from the Secret Service, not from the page.
    await openSettings();
    await waitForText(driver, '#settings-secret-openrouter-status', 'OpenRouter connected');
    expect(await pageStorage(driver)).not.toContain(OPENROUTER_KEY);
  });
});
