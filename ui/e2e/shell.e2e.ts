// The shell in the real window: the seeded workspace in the sidebar, every
// view through the rail, the sidebar's width kept across a restart, the
// search palette on Ctrl+T, and the colour modes, photographed light and dark.
import { Key, Origin, until, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photograph, photographBothModes, startApp, type App, type Home } from './harness';
import { storedScope } from './support/conversationPage';
import { closeOrgChartWalkthrough } from './support/orgChartPage';

// Generous: a loaded machine can take seconds to settle an overlay's animation.
const UI_WAIT_MS = 20_000;

const script = <T>(driver: WebDriver, body: string, ...args: unknown[]) => driver.executeScript<T>(body, ...args);

async function waitForSidebar(driver: WebDriver): Promise<void> {
  await driver.wait(
    async () => script<boolean>(driver, 'return !!document.getElementById("sidebar-conversation-channel-general")'),
    20_000,
  );
}

function located(driver: WebDriver, selector: string): Promise<WebElement> {
  return driver.wait(until.elementLocated({ css: selector }), UI_WAIT_MS);
}

async function click(driver: WebDriver, selector: string): Promise<void> {
  await (await driver.findElement({ css: selector })).click();
}

/** The text of the main surface's first-level heading. */
const mainHeading = (driver: WebDriver) =>
  script<string | null>(driver, 'return document.querySelector("#main-surface h1")?.textContent ?? null');

describe('the shell', () => {
  let home: Home;
  let app: App;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
    await waitForSidebar(app.driver);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('shows the seeded workspace in the sidebar of a fresh profile', async () => {
    const { driver } = app;
    const cards = await script<string[]>(
      driver,
      'return [...document.querySelectorAll("#workspace-sidebar [id^=sidebar-conversation-]")].map((card) => card.id)',
    );
    expect(cards).toEqual([
      'sidebar-conversation-channel-general',
      'sidebar-conversation-channel-product',
      'sidebar-conversation-gdm-launch',
    ]);
    expect(await mainHeading(driver)).toBe('# general');
    await photograph(driver, 'shell-light.png');
  });

  it('switches every view through the rail, marking its button pressed', async () => {
    const { driver } = app;
    const views: [string, string, string | null][] = [
      ['Channels', 'Channels', '# general'],
      ['Direct messages', 'Direct messages', '# general'],
      ['Projects', 'Workspace', 'Projects'],
      // Beside the Brivets and the org chart the sidebar keeps the conversations in their last mode.
      ['Brivets', 'Direct messages', 'Brivets'],
      ['Org chart', 'Direct messages', 'Org chart'],
      ['Rodudu / plugins', 'Rodudu', 'Rodudu'],
      ['Workspace overview', 'Workspace', '# general'],
    ];
    for (const [label, eyebrow, heading] of views) {
      await click(driver, `#workspace-rail [aria-label="${label}"]`);
      await driver.wait(async () => (await mainHeading(driver)) === heading, UI_WAIT_MS);
      if (label === 'Org chart') await closeOrgChartWalkthrough(driver, UI_WAIT_MS);
      // The sidebar may follow the main view by a frame: both are read once they agree.
      const shown = () =>
        script<[string | null, string | null]>(
          driver,
          `return [document.querySelector("#workspace-rail [aria-pressed=true]")?.getAttribute("aria-label") ?? null,
            document.querySelector("#workspace-sidebar p")?.textContent ?? null]`,
        );
      await driver
        .wait(async () => {
          const [pressed, shownEyebrow] = await shown();
          return pressed === label && shownEyebrow === eyebrow;
        }, UI_WAIT_MS)
        .catch(() => undefined);
      expect(await shown()).toEqual([label, eyebrow]);
    }
    await click(driver, '#workspace-rail [aria-label="Brivets"]');
    expect(await script<string>(driver, 'return location.hash')).toBe('#/brivets');
    await click(driver, '#workspace-rail [aria-label="Profile menu"]');
    await (await located(driver, '[role=menuitem]')).click();
    await driver.wait(async () => (await mainHeading(driver)) === 'Settings', UI_WAIT_MS);
    expect(await script<string>(driver, 'return location.hash')).toBe('');
    await click(driver, '#window-titlebar [aria-label="Back"]');
    await driver.wait(async () => (await mainHeading(driver)) === 'Brivets', UI_WAIT_MS);
  });

  it('opens the search palette with Ctrl+T and jumps to a conversation', async () => {
    const { driver } = app;
    await driver.actions().keyDown(Key.CONTROL).sendKeys('t').keyUp(Key.CONTROL).perform();
    const input = await located(driver, '#workspace-search-input');
    await driver.wait(
      async () => (await driver.switchTo().activeElement().getAttribute('id')) === 'workspace-search-input',
      UI_WAIT_MS,
    );
    await input.sendKeys('prod');
    await driver.wait(
      async () =>
        (await driver.findElements({ id: 'workspace-search-result-conversation-channel-product' })).length === 1,
      UI_WAIT_MS,
    );
    await input.sendKeys(Key.ENTER);
    await driver.wait(async () => (await mainHeading(driver)) === '# product', UI_WAIT_MS);
    expect(
      await script<string | null>(
        driver,
        'return document.getElementById("sidebar-conversation-channel-product").getAttribute("aria-current")',
      ),
    ).toBe('true');
    await driver.wait(
      async () => (await driver.findElements({ id: 'workspace-search-input' })).length === 0,
      UI_WAIT_MS,
    );
    // The next key belongs to the opened conversation's composer, and a Brivet's page takes it too.
    const focusedId = () => script<string>(driver, 'return document.activeElement?.id ?? ""');
    await driver.wait(async () => (await focusedId()) === 'composer-input', UI_WAIT_MS, 'the composer focused');
    await photographBothModes(driver, 'search-opened-conversation');
    await driver.actions().sendKeys('typed at once').perform();
    expect(await (await located(driver, '#composer-input')).getAttribute('value')).toBe('typed at once');
    await (await located(driver, '#composer-input')).clear();

    await driver.actions().keyDown(Key.CONTROL).sendKeys('t').keyUp(Key.CONTROL).perform();
    await (await located(driver, '#workspace-search-input')).sendKeys('hermes');
    await located(driver, '#workspace-search-result-person-brivet-hermes');
    await driver.actions().sendKeys(Key.ENTER).perform();
    await driver.wait(async () => (await focusedId()) === 'brivet-detail', UI_WAIT_MS, 'the Brivet page focused');
    await driver.actions().sendKeys(Key.TAB).perform();
    expect(await script<string>(driver, 'return document.activeElement?.textContent ?? ""')).toContain('All Brivets');
  });

  it('switches the colour mode on the settings page', async () => {
    const { driver } = app;
    await click(driver, '#workspace-rail [aria-label="Profile menu"]');
    await (await located(driver, '[role=menuitem]')).click();
    await driver.wait(async () => (await mainHeading(driver)) === 'Settings', UI_WAIT_MS);
    const modeOf = () =>
      script<[string, string | null]>(
        driver,
        'return [document.documentElement.className, localStorage.getItem("brivet-theme")]',
      );
    expect(await modeOf()).toEqual(['light', 'system']);
    await photograph(driver, 'settings-light.png');
    await click(driver, 'input[type=radio][value=dark]');
    await driver.wait(async () => (await modeOf())[0] === 'dark', UI_WAIT_MS);
    expect(await modeOf()).toEqual(['dark', 'dark']);
    await photograph(driver, 'settings-dark.png');
    await click(driver, '#workspace-rail [aria-label="Workspace overview"]');
    await driver.wait(async () => (await mainHeading(driver)) === '# product', UI_WAIT_MS);
    await photograph(driver, 'shell-dark.png');
  });

  it('keeps the sidebar width it was dragged to, and the colour mode, after a restart', async () => {
    const { driver } = app;
    const sidebarWidth = () =>
      script<number>(
        driver,
        'return Math.round(document.getElementById("workspace-sidebar").getBoundingClientRect().width)',
      );
    expect(await sidebarWidth()).toBe(352);
    const resizer = await driver.findElement({ id: 'sidebar-resizer' });
    await driver
      .actions()
      .move({ origin: resizer })
      .press()
      .move({ origin: Origin.POINTER, x: 40, y: 0 })
      .move({ origin: Origin.POINTER, x: 40, y: 0 })
      .release()
      .perform();
    await driver.wait(async () => (await sidebarWidth()) === 432, UI_WAIT_MS);
    expect(await script<string | null>(driver, 'return localStorage.getItem("brivet-ui-sidebar-width")')).toBe('432');

    await app.stop();
    app = await startApp(home);
    await waitForSidebar(app.driver);
    expect(
      await script<number>(
        app.driver,
        'return Math.round(document.getElementById("workspace-sidebar").getBoundingClientRect().width)',
      ),
    ).toBe(432);
    expect(await script<string>(app.driver, 'return document.documentElement.className')).toBe('dark');
  });

  it('finds a saved project from Ctrl+T, the composer’s "/" and a message’s reference, and opens it', async () => {
    const { driver } = app;
    const scope = await storedScope(driver);
    const created = await invokeInPage(driver, 'change_projects', {
      scope,
      change: { kind: 'create', name: 'Zeta docs' },
    });
    const projectId = (created.value as { projects: { id: string; name: string }[] }).projects.find(
      (project) => project.name === 'Zeta docs',
    )!.id;
    // What the projects view does after a change of its own.
    await script(driver, 'window.dispatchEvent(new Event("brivet-projects-changed"))');

    await driver.actions().keyDown(Key.CONTROL).sendKeys('t').keyUp(Key.CONTROL).perform();
    const input = await located(driver, '#workspace-search-input');
    await input.sendKeys('Zeta');
    const result = await located(driver, `#workspace-search-result-project-${encodeURIComponent(projectId)}`);
    expect(await result.getText()).toContain('Project');
    await photographBothModes(driver, 'shell-palette-project');
    await input.sendKeys(Key.ENTER);
    await driver.wait(
      async () =>
        (await script<string | null>(driver, 'return localStorage.getItem("brivet-ui-view")')) === '"projects"',
      UI_WAIT_MS,
      'the projects view',
    );
    await driver.wait(
      async () =>
        (await script<string>(driver, 'return document.getElementById("main-surface").innerText')).includes(
          'Zeta docs',
        ),
      UI_WAIT_MS,
    );
    // The palette's backdrop takes clicks until its closing fade ends.
    await driver.wait(
      async () => (await driver.findElements({ css: '#workspace-search-input' })).length === 0,
      UI_WAIT_MS,
      'the palette closed',
    );

    await click(driver, '#workspace-rail [aria-label="Channels"]');
    await (await located(driver, '#sidebar-conversation-channel-general')).click();
    const composer = await located(driver, '#composer-input');
    await composer.sendKeys('/zet');
    const option = await located(driver, '[role="listbox"][aria-label="Projects"] [role="option"]');
    expect(await script<string>(driver, 'return arguments[0].innerText', option)).toContain('Zeta docs');
    await photographBothModes(driver, 'composer-project-suggestion');
    await composer.sendKeys(Key.ENTER);
    await driver.wait(async () => (await composer.getAttribute('value')) === 'project:zeta-docs ', UI_WAIT_MS);
    await composer.sendKeys('has the release notes', Key.ENTER);
    // The seeded Brivet's first reply asks for a key on this fresh profile: close that before reading on.
    await located(driver, '#model-setup-modal');
    await click(driver, '#model-setup-close');
    await driver.wait(async () => (await driver.findElements({ css: '#model-setup-modal' })).length === 0, UI_WAIT_MS);
    const reference = await located(driver, '#message-list a.reference--project');
    expect(await reference.getText()).toBe('project:zeta-docs');
    await reference.click();
    await driver.wait(
      async () =>
        (await script<string | null>(driver, 'return localStorage.getItem("brivet-ui-view")')) === '"projects"',
      UI_WAIT_MS,
      'the project opened from the reference',
    );
  });
});
