// Desktop sessions for the window tests. With BRIVET_E2E_WORKERS set, that
// many files run at a time and each test worker gets a session of its own
// before its first file: an X display, a session bus with an unlocked Secret
// Service (some files empty the keyring for the next), and a directory for the
// application's command socket. Without it the tests run one file at a time in
// the session they were started in, as a person running one file does.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Readable } from 'node:stream';

export interface WindowSession {
  DISPLAY: string;
  DBUS_SESSION_BUS_ADDRESS: string;
  BRIVET_E2E_COMMAND_SOCKET_PARENT: string;
}

declare module 'vitest' {
  export interface ProvidedContext {
    windowSessions: WindowSession[];
  }
}

/** Whether the tests make their own desktop sessions, one per worker. */
export const ownSessions = (): boolean => (process.env.BRIVET_E2E_WORKERS ?? '') !== '';

/** Files run at a time. */
export function workerCount(): number {
  const count = Number(process.env.BRIVET_E2E_WORKERS ?? 1);
  return Number.isInteger(count) && count > 1 ? count : 1;
}

const KEYRING_PASSWORD = 'brivet-tests';

/** The first line a process writes to `stream`, or a failure naming `what` after 20 s. */
function firstLine(stream: Readable, child: ChildProcess, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`${what} did not start within 20 s`)), 20_000);
    const fail = (error: Error) => {
      clearTimeout(timer);
      reject(error);
    };
    stream.setEncoding('utf8');
    stream.on('data', (chunk: string) => {
      text += chunk;
      const end = text.indexOf('\n');
      if (end < 0) return;
      clearTimeout(timer);
      resolve(text.slice(0, end).trim());
    });
    child.once('error', fail);
    child.once('exit', (code) => fail(new Error(`${what} ended at start (exit ${code})`)));
  });
}

function finished(child: ChildProcess, what: string): Promise<void> {
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${what} failed (exit ${code})`))));
  });
}

export interface StartedSessions {
  sessions: WindowSession[];
  stop(): void;
}

export async function startWindowSessions(count: number): Promise<StartedSessions> {
  const children: ChildProcess[] = [];
  const roots: string[] = [];
  const stop = () => {
    // The keyring leaves with its bus.
    for (const child of children) child.kill('SIGTERM');
    for (const root of roots) rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  try {
    const sessions: WindowSession[] = [];
    for (let index = 0; index < count; index++) {
      const root = mkdtempSync(join(tmpdir(), 'brivet-e2e-session-'));
      roots.push(root);
      const run = join(root, 'run');
      mkdirSync(run, { mode: 0o700 });
      const sockets = join(root, 'sockets');
      mkdirSync(sockets, { mode: 0o700 });

      const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
        stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
      });
      children.push(xvfb);
      const display = await firstLine(xvfb.stdio[3] as Readable, xvfb, 'Xvfb');

      const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
        stdio: ['ignore', 'pipe', 'ignore'],
      });
      children.push(bus);
      const address = await firstLine(bus.stdout, bus, 'dbus-daemon');

      const keyring = spawn('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
        stdio: ['pipe', 'ignore', 'ignore'],
        env: {
          ...process.env,
          DBUS_SESSION_BUS_ADDRESS: address,
          XDG_RUNTIME_DIR: run,
          XDG_DATA_HOME: join(root, 'data'),
        },
      });
      keyring.stdin.end(KEYRING_PASSWORD);
      // The launcher returns once the daemon it forked owns the Secret Service.
      await finished(keyring, 'gnome-keyring-daemon');

      sessions.push({
        DISPLAY: `:${display}`,
        DBUS_SESSION_BUS_ADDRESS: address,
        BRIVET_E2E_COMMAND_SOCKET_PARENT: sockets,
      });
    }
    return { sessions, stop };
  } catch (error) {
    stop();
    throw error;
  }
}
