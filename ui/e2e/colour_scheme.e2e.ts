// The "system" colour mode follows the desktop's colour scheme, as the
// settings portal reports it, while the window is open.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { once } from 'node:events';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeHome, startApp, type App, type Home } from './harness';

const PREFER_DARK = 1;
const PREFER_LIGHT = 2;

describe('the desktop’s colour scheme', () => {
  let portal: ChildProcessWithoutNullStreams;
  let home: Home;
  let app: App;

  beforeAll(async () => {
    portal = spawn('/usr/bin/python3', [
      resolve(__dirname, 'support/settings_portal_stand_in.py'),
      String(PREFER_DARK),
    ]);
    const [ready] = (await once(portal.stdout, 'data')) as [Buffer];
    if (!ready.toString().startsWith('ready')) throw new Error(`the settings portal stand-in said ${String(ready)}`);
    home = makeHome();
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
    portal?.stdin.end();
    if (portal && portal.exitCode === null) await once(portal, 'exit');
  });

  it('is followed by the system colour mode, also when it changes', async () => {
    const { driver } = app;
    const shown = () => driver.executeScript<string>('return document.documentElement.className');
    await driver.wait(async () => (await shown()) === 'dark', 10_000);
    expect(await driver.executeScript('return localStorage.getItem("brivet-theme")')).toBe('system');
    portal.stdin.write(`${PREFER_LIGHT}\n`);
    await driver.wait(async () => (await shown()) === 'light', 10_000);
    portal.stdin.write(`${PREFER_DARK}\n`);
    await driver.wait(async () => (await shown()) === 'dark', 10_000);
  });
});
