// The "system" colour mode follows the desktop's colour scheme, as the
// settings portal reports it, while the window is open. The test runs on a
// session bus of its own: on the shared one a real portal may already own
// the name, started by an earlier window that asked for it.
import { spawn, type ChildProcess, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { once } from 'node:events';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeHome, startApp, type App, type Home } from './harness';

const PREFER_DARK = 1;
const PREFER_LIGHT = 2;

/** The first line a helper process prints; fails when it exits before printing one. */
async function firstLine(child: ChildProcessWithoutNullStreams, what: string): Promise<string> {
  let errors = '';
  child.stderr.on('data', (chunk: Buffer) => (errors += chunk.toString()));
  const printed = once(child.stdout, 'data').then(([chunk]) => String(chunk as Buffer).split('\n')[0] as string);
  const exited = once(child, 'exit').then(([code]) => {
    throw new Error(`${what} exited with ${String(code)}: ${errors}`);
  });
  return Promise.race([printed, exited]);
}

async function stop(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await once(child, 'exit');
}

describe('the desktop’s colour scheme', () => {
  let bus: ChildProcessWithoutNullStreams | undefined;
  let portal: ChildProcessWithoutNullStreams | undefined;
  let home: Home | undefined;
  let app: App | undefined;

  beforeAll(async () => {
    bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1']);
    const address = await firstLine(bus, 'dbus-daemon');
    const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
    portal = spawn(
      '/usr/bin/python3',
      [resolve(__dirname, 'support/settings_portal_stand_in.py'), String(PREFER_DARK)],
      {
        env,
      },
    );
    expect(await firstLine(portal, 'the settings portal stand-in')).toBe('ready');
    home = makeHome({ DBUS_SESSION_BUS_ADDRESS: address });
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
    await stop(portal);
    await stop(bus);
  });

  it('is followed by the system colour mode, also when it changes', async () => {
    const { driver } = app as App;
    const shown = () => driver.executeScript<string>('return document.documentElement.className');
    await driver.wait(async () => (await shown()) === 'dark', 10_000);
    // The mode is applied before the first render; the shell stores its default once it has rendered.
    const storedMode = () => driver.executeScript<string | null>('return localStorage.getItem("brivet-theme")');
    await driver.wait(async () => (await storedMode()) !== null, 10_000);
    expect(await storedMode()).toBe('system');
    portal?.stdin.write(`${PREFER_LIGHT}\n`);
    await driver.wait(async () => (await shown()) === 'light', 10_000);
    portal?.stdin.write(`${PREFER_DARK}\n`);
    await driver.wait(async () => (await shown()) === 'dark', 10_000);
  });
});
