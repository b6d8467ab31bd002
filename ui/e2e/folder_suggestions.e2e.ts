// "!" in the composer of a channel, in the real window: the channel's folder
// chosen from the channel menu (the chooser answered by the end-to-end
// build's hook), its sub-folders suggested first and an SSH folder's after
// them (over the loopback OpenSSH server), then back to the home folder.
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { until, type WebDriver } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, photographBothModes, putFirstOnPath, startApp, type App, type Home } from './harness';
import { clearComposer, openGeneral, script, storedScope, type } from './support/conversationPage';
import { sshdInstalled, startLoopbackSsh, type LoopbackSsh } from './support/loopbackSsh';
import { untilSteady } from './support/steady';

const UI_WAIT_MS = 20_000;

async function chooseChannelMenuItem(driver: WebDriver, item: string): Promise<void> {
  await (await driver.findElement({ css: 'button[aria-label="Conversation ID actions"]' })).click();
  const entry = await driver.wait(
    until.elementLocated({ xpath: `//li[@role="menuitem"][.//*[normalize-space(.)="${item}"]]` }),
    5_000,
  );
  await driver.wait(until.elementIsVisible(entry), 5_000);
  await untilSteady(driver, entry);
  await entry.click();
  await driver.wait(async () => (await driver.findElements({ css: '[role="menu"]' })).length === 0, 5_000);
}

/** The texts of the "Directories" suggestions once they hold what is wanted. */
async function suggestionsWith(driver: WebDriver, wanted: string[]): Promise<string[]> {
  let shown: string[] = [];
  await driver
    .wait(async () => {
      shown = await script<string[]>(
        driver,
        'return [...document.querySelectorAll(\'[role="listbox"][aria-label="Directories"] [role="option"]\')].map((o) => o.textContent)',
      );
      return wanted.every((text) => shown.some((option) => option.includes(text)));
    }, UI_WAIT_MS)
    .catch((error: unknown) => {
      throw new Error(`${String(error)}; shown: ${JSON.stringify(shown)}`);
    });
  return shown;
}

describe('folder suggestions in the composer', () => {
  let home: Home;
  let app: App;
  let ssh: LoopbackSsh | undefined;
  let channel: string;

  beforeAll(async () => {
    home = makeHome();
    channel = join(home.root, 'launch');
    for (const folder of ['site/assets', 'node_modules/x', '.git-like/y'])
      mkdirSync(join(channel, folder), { recursive: true });
    if (sshdInstalled) {
      ssh = await startLoopbackSsh(home);
      // The loopback host's home folder is the test home's "remote" folder.
      mkdirSync(join(home.root, 'remote', 'work', 'deploy'), { recursive: true });
    }
    app = await startApp(home);
    const scope = await storedScope(app.driver);
    if (ssh) {
      // The SSH folders as the settings page stores them for this scope.
      const settings = { [JSON.stringify(scope)]: { channels: {}, remotes: [{ host: ssh.alias, root: '~/work' }] } };
      await script(
        app.driver,
        'localStorage.setItem("brivet.directory-settings.v1", arguments[0])',
        JSON.stringify(settings),
      );
    }
    await openGeneral(app.driver);
  });

  afterAll(async () => {
    await app?.stop();
    ssh?.stop();
    home?.remove();
  });

  it('suggests the channel folder first, then the SSH folder, and goes back to the home folder', async () => {
    const { driver } = app;
    await invokeInPage(driver, 'test_answer_next_chooser', { kind: 'chosen', path: channel });
    await chooseChannelMenuItem(driver, 'Choose channel folder');
    await driver.wait(
      async () =>
        script<boolean>(
          driver,
          'return (localStorage.getItem("brivet.directory-settings.v1") ?? "").includes(arguments[0])',
          channel,
        ),
      UI_WAIT_MS,
    );

    await type(driver, 'Look in !');
    const wanted = ['./site', './site/assets', ...(ssh ? [`${ssh.alias}:~/work/deploy`] : [])];
    const shown = await suggestionsWith(driver, wanted);
    expect(shown.some((option) => option.includes('node_modules'))).toBe(false);
    if (ssh) {
      const local = shown.findIndex((option) => option.includes('./site'));
      const remote = shown.findIndex((option) => option.includes(`${ssh!.alias}:`));
      expect(local).toBeLessThan(remote);
    }
    await photographBothModes(driver, 'folder-suggestions');
    await clearComposer(driver);

    await chooseChannelMenuItem(driver, 'Use home folder');
    await type(driver, '!laun');
    await suggestionsWith(driver, ['~/launch']);
  });
});

describe('folder suggestions while an SSH folder cannot be searched', () => {
  let home: Home;
  let app: App;

  beforeAll(async () => {
    home = makeHome();
    // An SSH host that answers only after a long wait, and then with a failure.
    const ssh = join(home.root, 'silent-ssh');
    writeFileSync(
      ssh,
      '#!/bin/sh\nsleep 4\necho "ssh: connect to host silent-host: Connection timed out" >&2\nexit 255\n',
    );
    chmodSync(ssh, 0o700);
    putFirstOnPath(home, 'ssh', ssh);
    app = await startApp(home);
    const scope = await storedScope(app.driver);
    const settings = { [JSON.stringify(scope)]: { channels: {}, remotes: [{ host: 'silent-host', root: '~/work' }] } };
    await script(
      app.driver,
      'localStorage.setItem("brivet.directory-settings.v1", arguments[0])',
      JSON.stringify(settings),
    );
    await openGeneral(app.driver);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('says it is searching, then that some folders could not be searched', async () => {
    const { driver } = app;
    // The whole list above the composer: its hint, its options or what it says instead.
    const suggestions = () =>
      script<string>(
        driver,
        `const title = [...document.querySelectorAll('span')].find((span) => span.textContent === 'Directories');
         return title?.closest('.absolute')?.innerText ?? '';`,
      );
    await type(driver, 'Look in !zzqq');
    await driver.wait(async () => (await suggestions()).includes('Searching folders…'), UI_WAIT_MS, 'the search shown');
    expect(await suggestions()).toContain('Searching…');
    await photographBothModes(driver, 'folder-suggestions-searching');
    await driver.wait(
      async () => (await suggestions()).includes('Some folders could not be searched.'),
      UI_WAIT_MS,
      'the failed folder told',
    );
    expect(await suggestions()).toContain('No matches.');
    expect(await suggestions()).not.toContain('Searching');
    await photographBothModes(driver, 'folder-suggestions-failed');
  });
});
