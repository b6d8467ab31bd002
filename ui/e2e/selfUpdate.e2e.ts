// Brivet changing itself, in the real window: files dropped on the window
// reach the page with their paths, an instance started for a deployment
// writes its ready marker, a relaunch ends the application once the install
// script is ready, and a debugging session opens in a terminal promptly.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { dataDir, invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { installFakeAgents, prepareAgentHome } from './support/agentHome';

const standInInstaller = resolve(__dirname, '../../tests/agent_runs/fakes/install_app_stand_in.mjs');

/** The application's process: the WebDriver's child. */
function appPid(app: App): number {
  const children = execFileSync('ps', ['--ppid', String(app.driverPid), '-o', 'pid=,stat='], { encoding: 'utf8' });
  const running = children
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .find(([pid, stat]) => pid && stat && !stat.startsWith('Z'));
  if (!running) throw new Error('the application is not running');
  return Number(running[0]);
}

function hasEnded(pid: number): boolean {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1]!.startsWith('Z');
  } catch {
    return true;
  }
}

async function value<T>(app: App, name: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = await invokeInPage(app.driver, name, args);
  if (!answer.ok) throw new Error(`${name} failed: ${String(answer.error)}`);
  return answer.value as T;
}

describe('self-update in the window', () => {
  let home: Home | undefined;
  let app: App | undefined;

  afterEach(async () => {
    await app?.stop().catch(() => {});
    app = undefined;
    home?.remove();
    home = undefined;
  });

  it('hands files dropped on the window to the page with their paths and position', async () => {
    home = makeHome();
    app = await startApp(home);
    await app.driver.executeScript(`
      window.__drags = [];
      window.__brivetHost.listen('brivet://drag-drop', (drag) => window.__drags.push(drag));
    `);
    await value(app, 'test_file_drop', {
      uriList: 'file:///home/ann/My%20Notes/plan.md\r\nhttps://example.com/x.png\r\nfile:///tmp/shot.png\r\n',
      x: 312.5,
      y: 640,
    });
    let drags: unknown[] = [];
    await app.driver.wait(async () => {
      drags = await app!.driver.executeScript<unknown[]>('return window.__drags');
      return drags.length === 3;
    }, 10_000);
    const paths = ['/home/ann/My Notes/plan.md', '/tmp/shot.png'];
    const position = { x: 312.5, y: 640 };
    expect(drags).toEqual([
      { type: 'enter', paths, position },
      { type: 'over', paths, position },
      { type: 'drop', paths, position },
    ]);
  });

  it('writes the ready marker only in an instance started for its own release', async () => {
    home = makeHome();
    prepareAgentHome(home);
    const releases = join(dataDir(home), 'releases');
    mkdirSync(releases, { recursive: true, mode: 0o700 });
    writeFileSync(join(releases, '.9.9.9.failed'), 'Brivet 9.9.9 quit with status 3 before it came up.');

    app = await startApp(home, ['--brivet-deployment', '0.0.0']);
    const workspace = await value<{ version: string; launchFailure: string | null }>(app, 'agent_workspace', {
      expectedVersion: '9.9.9',
    });
    expect(workspace.launchFailure).toBe('Brivet 9.9.9 quit with status 3 before it came up.');
    expect(readdirSync(releases)).toEqual(['.9.9.9.failed']);
    await app.stop();

    app = await startApp(home, ['--brivet-deployment', workspace.version]);
    const again = await value<{ version: string }>(app, 'agent_workspace', { expectedVersion: workspace.version });
    expect(again.version).toBe(workspace.version);
    expect(readFileSync(join(releases, `.${workspace.version}.ready`), 'utf8')).toBe(String(appPid(app)));
  });

  it('ends the application once the relaunch helper is ready', async () => {
    home = makeHome();
    const checkout = prepareAgentHome(home);
    copyFileSync(standInInstaller, join(checkout, 'scripts/install-app.mjs'));
    home.env.BRIVET_DESKTOP_DIR = checkout;
    writeFileSync(join(home.root, 'relaunch-answer'), 'ready');
    app = await startApp(home);
    const pid = appPid(app);

    await invokeInPage(app.driver, 'restart_app', { version: '1.8.3' }).catch(() => undefined);
    const deadline = Date.now() + 15_000;
    while (!hasEnded(pid) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    expect(hasEnded(pid)).toBe(true);
    const calls = readdirSync(join(home.root, 'install-calls'));
    const call = JSON.parse(readFileSync(join(home.root, 'install-calls', calls[0]!), 'utf8')) as { argv: string[] };
    expect(call.argv).toEqual(['relaunch', '1.8.3', String(pid)]);
  });

  it('opens a debugging session in a terminal from a private folder, the terminal left running', async () => {
    home = makeHome();
    prepareAgentHome(home);
    installFakeAgents(home);
    const terminal = join(home.root, '.local/bin/x-terminal-emulator');
    mkdirSync(dirname(terminal), { recursive: true });
    // Stays open as a terminal window does, after noting what it was asked to run.
    writeFileSync(terminal, '#!/bin/sh\nprintf "%s\\n" "$@" > "$HOME/terminal-argv"\nexec sleep 5\n', { mode: 0o700 });
    app = await startApp(home);

    expect(
      await invokeInPage(app.driver, 'debug_in_terminal', { agent: 'codex', prompt: 'Why does it fail?' }),
    ).toEqual({ ok: true, value: null });
    const folder = join(home.env.XDG_RUNTIME_DIR!, 'brivet-chief-of-staff');
    expect(statSync(folder).mode & 0o777).toBe(0o700);
    const files = readdirSync(folder).sort();
    expect(files).toHaveLength(2);
    expect(readFileSync(join(folder, files[1]!), 'utf8')).toBe('Why does it fail?');
    expect(readFileSync(join(home.root, 'terminal-argv'), 'utf8')).toBe(`-e\n${join(folder, files[0]!)}\n`);
    expect(existsSync(join(folder, files[0]!))).toBe(true);
  });
});
