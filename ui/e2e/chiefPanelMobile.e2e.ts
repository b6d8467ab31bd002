// The Chief of Staff panel publishing the mobile app, in the real window, with
// a fake agent, real git and a fake `pnpm` first on the search path: the
// composer's list keys shape a request; a run that changes app/ commits, tags
// and starts an over-the-air update, which an unrelated untracked file in the
// mobile checkout refuses (a repair changes nothing, so the deployment gives
// up); once the file is gone, "Retry" publishes through pnpm.
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { afterAll, describe, expect, it } from 'vitest';
import { makeHome, photographBothModes, startApp, type App, type Home } from './harness';
import { git, prepareAgentHome } from './support/agentHome';

async function until<T>(what: string, probe: () => Promise<T | undefined | false>, timeout = 60_000): Promise<T> {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const textOf = (driver: WebDriver, css: string) =>
  driver.executeScript<string>(
    'return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent).join("\\n")',
    css,
  );

const FAKE_PNPM = `#!/bin/sh
# Records each call, then answers as pnpm would.
mkdir -p "$HOME/pnpm-calls"
{
  printf '%s\\n' "$(pwd)" "BRIVET_RELEASE=$BRIVET_RELEASE" "EXPO_PUBLIC_BRIVET_API_URL=$EXPO_PUBLIC_BRIVET_API_URL"
  for argument in "$@"; do printf '%s\\n' "$argument"; done
} > "$HOME/pnpm-calls/$(date +%s%N)"
echo "pnpm $1 done"
`;

interface PnpmCall {
  cwd: string;
  env: string[];
  argv: string[];
}

function pnpmCalls(home: Home): PnpmCall[] {
  const dir = join(home.root, 'pnpm-calls');
  if (!existsSync(dir)) return [];
  return readdirSync(dir)
    .sort()
    .map((file) => {
      const [cwd, release, api, ...argv] = readFileSync(join(dir, file), 'utf8').trimEnd().split('\n');
      return { cwd: cwd!, env: [release!, api!], argv };
    });
}

describe('the Chief of Staff panel publishing the mobile app', () => {
  let home: Home;
  let app: App | undefined;

  afterAll(async () => {
    await app?.stop().catch(() => {});
    home?.remove();
  });

  it('shapes a request with list keys, refuses a dirty mobile checkout and publishes through pnpm', async () => {
    home = makeHome();
    const project = prepareAgentHome(home);
    const mobile = join(project, 'app');
    mkdirSync(mobile, { recursive: true });
    writeFileSync(join(mobile, 'package.json'), '{ "name": "brivet-mobile" }\n');
    writeFileSync(join(mobile, 'app.json'), '{ "expo": { "version": "1.0.0" } }\n');
    git(project, home, 'add', '-A');
    git(project, home, 'commit', '-q', '-m', 'mobile project');
    // Someone else's work in the mobile checkout: the publish must not ship it.
    writeFileSync(join(mobile, 'notes.txt'), 'not mine\n');
    writeFileSync(join(home.root, '.local/bin/pnpm'), FAKE_PNPM, { mode: 0o755 });

    app = await startApp(home);
    const { driver } = app;
    await driver.manage().window().setRect({ width: 1280, height: 800 });
    await (await until('the launcher', () => driver.findElement(By.id('chief-of-staff-launcher')))).click();
    const editor = await until('the editor', () => driver.findElement(By.id('chief-of-staff-editor')));
    await editor.click();

    // "1. " and "- " start lists; Enter inside a list adds an item instead of sending.
    const clear = () =>
      driver.executeScript(`const editor = document.getElementById('chief-of-staff-editor');
        editor.replaceChildren(); editor.dispatchEvent(new Event('input', { bubbles: true }));`);
    await editor.sendKeys('1. ', 'numbered');
    expect(await textOf(driver, '#chief-of-staff-editor ol > li')).toBe('numbered');
    await clear();
    await editor.sendKeys('- ', 'first', Key.ENTER, 'second');
    expect(await textOf(driver, '#chief-of-staff-editor ul > li')).toBe('first\nsecond');
    const draft = await driver.executeScript<string>('return localStorage.getItem("brivet-chief-composer")');
    expect(JSON.parse(draft)).toMatchObject({ parts: [{ kind: 'text', value: '- first\n- second' }] });
    expect(await driver.executeScript('return document.querySelectorAll(".cos-agent").length')).toBe(0);
    await clear();

    await editor.sendKeys('write app/screen.js', Key.ENTER);
    const tag = await until('the release tag', async () => {
      try {
        return git(project, home, 'tag', '--points-at', 'HEAD') || undefined;
      } catch {
        return undefined;
      }
    });
    expect(tag).toBe('v0.1.1');
    expect(git(project, home, 'show', '--name-only', '--format=%s', 'HEAD')).toContain('app/screen.js');

    // The untracked file stops the publish; the repair changes nothing, so the retry gives up.
    const refused =
      'The mobile checkout contains unrelated uncommitted changes. Commit or move them before publishing.';
    await until('the deployment given up', async () =>
      (await textOf(driver, '.cos-deployment')).includes('Deployment still fails after the repair and retry.'),
    );
    const box = await textOf(driver, '.cos-deployment');
    expect(box).toContain('iOS OTA failed');
    expect(box).toContain(refused);
    expect(pnpmCalls(home)).toEqual([]);

    rmSync(join(mobile, 'notes.txt'));
    const retry = await driver.findElement(By.css('[id^="cos-deployment-retry-"]'));
    await until('Retry enabled', async () => (await retry.getAttribute('disabled')) === null);
    await retry.click();
    await until('the published update', async () =>
      (await textOf(driver, '.cos-deployment')).includes('iOS OTA published'),
    );
    expect(await textOf(driver, '.cos-deployment')).toContain('pnpm run done');
    const env = ['BRIVET_RELEASE=v0.1.1', 'EXPO_PUBLIC_BRIVET_API_URL=https://api.brivet.app'];
    expect(pnpmCalls(home)).toEqual([
      { cwd: mobile, env, argv: ['install', '--frozen-lockfile'] },
      { cwd: mobile, env, argv: ['run', 'ota:update', '--non-interactive', '--message', 'Brivet v0.1.1'] },
    ]);
    await photographBothModes(driver, 'chief-panel-mobile');
  }, 180_000);
});
