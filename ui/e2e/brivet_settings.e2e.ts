// A Brivet's profile and settings pages in the real window, against the real
// version store: every kind of setting saves by itself and becomes a version,
// a version can be rolled back, a Brivet outside the owner's line is shown
// read-only, and the usage card saves limits and a legacy rule and refuses an
// invalid rule with the rule engine's sentence. Photographed light and dark.
import { Key, until, type WebDriver } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photograph, photographBothModes, startApp, type App, type Home } from './harness';

const BRIVET = 'brivet-persephone';
const WORKSPACE_KEY = 'brivet.workspace.local.v1';

interface Version {
  commit: string;
  version: string;
  message: string;
}

const script = <T>(driver: WebDriver, body: string, ...args: unknown[]) => driver.executeScript<T>(body, ...args);

async function scope(driver: WebDriver) {
  const stored = await script<string>(driver, `return localStorage.getItem("${WORKSPACE_KEY}")`);
  const { state } = JSON.parse(stored) as { state: { workspace: { id: string }; me: { id: string } } };
  return { workspaceId: state.workspace.id, userId: state.me.id, apiOrigin: 'local' };
}

async function history(driver: WebDriver): Promise<Version[]> {
  const answer = await invokeInPage(driver, 'brivet_version_history', { scope: await scope(driver), id: BRIVET });
  expect(answer.ok).toBe(true);
  return answer.value as Version[];
}

/** Opens a Brivet's page through its hash route and waits for the usage card, the page's last card. */
async function openProfile(driver: WebDriver, brivetId: string): Promise<void> {
  await script(driver, 'location.hash = arguments[0]', `#/brivets/${brivetId}`);
  await driver.wait(until.elementLocated({ id: 'brivet-usage' }), 20_000);
  // Every change of a save status is recorded, so that a quick "Saving…" is seen too.
  await script(
    driver,
    `window.__statuses = {};
     const record = () => {
       for (const element of document.querySelectorAll('[id$="save-status"]')) {
         const seen = (window.__statuses[element.id] ??= []);
         if (seen.at(-1) !== element.textContent) seen.push(element.textContent);
       }
     };
     window.__statusObserver?.disconnect();
     window.__statusObserver = new MutationObserver(record);
     window.__statusObserver.observe(document.body, { subtree: true, childList: true, characterData: true });
     record();`,
  );
}

async function replaceText(driver: WebDriver, id: string, text: string): Promise<void> {
  const field = await driver.findElement({ id });
  await script(driver, 'arguments[0].scrollIntoView({ block: "center" })', field);
  await field.click();
  // Typing over the selection replaces it in one edit (an emptied name would not be saved meanwhile).
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await field.sendKeys(text);
}

async function click(driver: WebDriver, id: string): Promise<void> {
  const element = await driver.findElement({ id });
  await script(driver, 'arguments[0].scrollIntoView({ block: "center" })', element);
  await element.click();
}

/** Runs an edit and waits for its card to go through "Saving…" back to "Saved". */
async function savedBy(driver: WebDriver, statusId: string, edit: () => Promise<void>): Promise<string[]> {
  await script(driver, 'window.__statuses[arguments[0]] = []', statusId);
  await edit();
  const seen = () => script<string[]>(driver, 'return window.__statuses[arguments[0]] ?? []', statusId);
  try {
    await driver.wait(async () => {
      const statuses = await seen();
      return statuses.includes('Saving…') && statuses.at(-1) === 'Saved';
    }, 15_000);
  } catch {
    throw new Error(`${statusId} went through ${JSON.stringify(await seen())}, not "Saving…" to "Saved"`);
  }
  return seen();
}

describe('a Brivet’s settings pages', () => {
  let home: Home;
  let app: App;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
    await app.driver.wait(
      async () => script<boolean>(app.driver, `return !!localStorage.getItem("${WORKSPACE_KEY}")`),
      20_000,
    );
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('saves every kind of setting by itself as a version, and rolls one back', async () => {
    const { driver } = app;
    await openProfile(driver, BRIVET);
    const before = (await history(driver)).length;
    await photograph(driver, 'brivet-profile-light.png');

    const edits: [string, () => Promise<void>][] = [
      ['brivet-identity-save-status', () => replaceText(driver, 'brivet-identity-name', 'Persephone Prime')],
      ['brivet-tools-save-status', () => click(driver, 'brivet-tool-claude')],
      ['brivet-abilities-save-status', () => replaceText(driver, 'brivet-abilities-context-messages', '30')],
      ['brivet-unwoke-save-status', () => click(driver, 'brivet-unwoke')],
      ['brivet-prompt-preview-runtime-off-save-status', () => click(driver, 'brivet-prompt-preview-runtime-off')],
      ['brivet-reliability-save-status', () => replaceText(driver, 'brivet-model-timeout', '20')],
      ['brivet-usage-save-status', () => replaceText(driver, 'brivet-usage-maxTokens', '50000')],
    ];
    // Each edit is at least one commit (a slow typist's name may be saved on the way).
    let count = before;
    for (const [statusId, edit] of edits) {
      const seen = await savedBy(driver, statusId, edit);
      expect(seen.at(-1), statusId).toBe('Saved');
      const now = (await history(driver)).length;
      expect(now, statusId).toBeGreaterThan(count);
      count = now;
    }
    // Zeus mode lives in the workspace, not in the Brivet's configuration.
    await savedBy(driver, 'brivet-zeus-save-status', () => click(driver, 'brivet-zeus-switch'));
    expect(
      await script<string[]>(
        driver,
        `return JSON.parse(localStorage.getItem("${WORKSPACE_KEY}")).state.workspace.zeusModeBrivetIds`,
      ),
    ).toEqual([BRIVET]);
    const versions = await history(driver);
    expect(versions).toHaveLength(count);
    expect(
      versions.slice(0, count - before).every((entry) => entry.message === 'Update Brivet settings (human-avery)'),
    ).toBe(true);
    const committed = await invokeInPage(driver, 'brivet_versions_sync', { scope: await scope(driver), brivets: [] });
    const saved = (committed.value as { brivet: Record<string, unknown> }[]).find(
      (record) => record.brivet.id === BRIVET,
    )!.brivet;
    expect(saved).toMatchObject({
      displayName: 'Persephone Prime',
      tools: expect.arrayContaining([{ tool: 'claude', allowModelSelection: false, access: 'workspace-write' }]),
      contextMessages: 30,
      woke: true,
      runtimeInstructionsDisabled: true,
      modelTimeoutMs: 20_000,
      usagePolicy: { maxTokens: 50_000 },
    });

    for (const card of ['brivet-tools', 'brivet-system-prompt', 'brivet-reliability']) {
      await script(driver, 'document.getElementById(arguments[0]).scrollIntoView({ block: "start" })', card);
      await photograph(driver, `${card}-light.png`);
    }

    // The versions dialog lists them; rolling back to the first restores its name.
    await click(driver, 'brivet-version-button');
    await driver.wait(async () => (await driver.findElements({ css: '#brivet-versions li' })).length === count, 10_000);
    await photograph(driver, 'brivet-versions-light.png');
    const selects = await driver.findElements({ xpath: '//ol[@id="brivet-versions"]//button[text()="Select"]' });
    await selects.at(-1)!.click();
    const focusInDialog = () =>
      script<boolean>(driver, 'return document.activeElement?.closest("[role=dialog]") !== null');
    await driver.wait(focusInDialog, 5_000, 'the focus inside the confirmation');
    await (await driver.wait(until.elementLocated({ xpath: '//button[text()="Rollback"]' }), 5_000)).click();
    await driver.wait(
      async () => (await driver.findElements({ css: '#brivet-versions li' })).length === count + 1,
      10_000,
    );
    // Back on the list the focus is still in the dialog, and Escape closes it.
    await driver.wait(focusInDialog, 5_000, 'the focus inside the dialog after the rollback');
    await photographBothModes(driver, 'brivet-versions-after-rollback');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.wait(async () => (await driver.findElements({ css: '[role=dialog]' })).length === 0, 5_000);
    // The focus is back on the version that opened the dialog.
    await driver.wait(
      async () => (await script<string>(driver, 'return document.activeElement?.id ?? ""')) === 'brivet-version-button',
      5_000,
      'the focus on the version button',
    );
    // Reached by a key, it shows its ring.
    expect(await script<boolean>(driver, 'return document.activeElement.matches(":focus-visible")')).toBe(true);
    await photographBothModes(driver, 'brivet-versions-closed');
    await driver.wait(
      async () =>
        (await script<string>(driver, 'return document.querySelector("#brivet-profile h2").textContent')) ===
        'Persephone',
      10_000,
    );
    expect((await history(driver))[0]!.message).toMatch(/^Restore/);
  }, 120_000); // a dozen saves, each a commit of its own

  it('saves limits and a legacy rule in the usage card, and refuses an invalid rule with the engine’s sentence', async () => {
    const { driver } = app;
    // A rule saved by an older version of the app, committed outside this window.
    const scoped = await scope(driver);
    const synced = await invokeInPage(driver, 'brivet_versions_sync', { scope: scoped, brivets: [] });
    const record = (synced.value as { brivet: Record<string, unknown>; revision: string }[]).find(
      (entry) => entry.brivet.id === BRIVET,
    )!;
    const withRule = { ...record.brivet, usagePolicy: { maxTokens: 50_000, rule: 'usage.events < 100' } };
    const saved = await invokeInPage(driver, 'brivet_version_save', {
      scope: scoped,
      brivet: withRule,
      expected: record.revision,
      message: 'Usage rule from an earlier version',
    });
    expect(saved.ok).toBe(true);
    await driver.navigate().refresh();
    await openProfile(driver, BRIVET);
    await driver.wait(until.elementLocated({ id: 'brivet-usage-legacy-rule' }), 10_000);

    await savedBy(driver, 'brivet-usage-save-status', () =>
      replaceText(driver, 'brivet-usage-legacy-rule-text', 'usage.events < 50'),
    );
    await savedBy(driver, 'brivet-usage-save-status', () => replaceText(driver, 'brivet-usage-maxEventsPerHour', '12'));
    expect((await history(driver))[0]!.message).toBe('Update Brivet settings (human-avery)');
    let committed = (await invokeInPage(driver, 'brivet_versions_sync', { scope: scoped, brivets: [] })).value as {
      brivet: Record<string, unknown>;
    }[];
    expect(committed.find((entry) => entry.brivet.id === BRIVET)!.brivet.usagePolicy).toEqual({
      maxEventsPerHour: 12,
      maxTokens: 50_000,
      rule: 'usage.events < 50',
    });

    const versionsBefore = (await history(driver)).length;
    await replaceText(driver, 'brivet-usage-legacy-rule-text', 'usage.events <');
    const alert = await driver.wait(until.elementLocated({ id: 'brivet-usage-error' }), 10_000);
    const sentence = await alert.getText();
    const native = await invokeInPage(driver, 'brivet_usage_validate', { policy: { rule: 'usage.events <' } });
    expect(native.ok).toBe(false);
    expect(sentence).toContain(String(native.error));
    expect(await driver.findElement({ id: 'brivet-usage-save-status' }).getText()).toBe('Could not save');
    expect((await history(driver)).length).toBe(versionsBefore);
    await script(driver, 'document.getElementById("brivet-usage").scrollIntoView({ block: "start" })');
    await photograph(driver, 'brivet-usage-card-light.png');
    committed = (await invokeInPage(driver, 'brivet_versions_sync', { scope: scoped, brivets: [] })).value as {
      brivet: Record<string, unknown>;
    }[];
    expect((committed.find((entry) => entry.brivet.id === BRIVET)!.brivet.usagePolicy as { rule: string }).rule).toBe(
      'usage.events < 50',
    );
  });

  it('shows a Brivet outside the owner’s reporting line read-only, in the dark colour mode', async () => {
    const { driver } = app;
    // Hermes reports to Jordan, who reports to nobody: the owner is not above it.
    await script(
      driver,
      `const stored = JSON.parse(localStorage.getItem("${WORKSPACE_KEY}"));
       for (const entry of stored.state.orgChart) {
         if (entry.id === "brivet-hermes") entry.managerId = "human-jordan";
         if (entry.id === "human-jordan") delete entry.managerId;
       }
       localStorage.setItem("${WORKSPACE_KEY}", JSON.stringify(stored));
       localStorage.setItem("brivet-theme", "dark");`,
    );
    await driver.navigate().refresh();
    await openProfile(driver, 'brivet-hermes');
    const enabled = await script<string[]>(
      driver,
      `return [...document.querySelectorAll('#brivet-profile input, #brivet-profile textarea')]
         .filter((field) => field.type !== 'hidden' && !field.disabled)
         .map((field) => field.id || field.getAttribute('aria-label'))`,
    );
    expect(enabled).toEqual([]);
    expect(await driver.findElement({ css: '#brivet-channels p' }).getText()).toBe(
      'Channels visible to you that this Brivet belongs to.',
    );
    expect(await script<string>(driver, 'return document.documentElement.className')).toBe('dark');
    await photograph(driver, 'brivet-profile-readonly-dark.png');

    await openProfile(driver, BRIVET);
    await photograph(driver, 'brivet-profile-dark.png');
    await script(driver, 'document.getElementById("brivet-usage").scrollIntoView({ block: "start" })');
    await photograph(driver, 'brivet-usage-card-dark.png');
  });
});
