// A small client of the running application's command socket: one JSON line
// out, one JSON line back. The socket's directory is per user, in /tmp unless the
// tests gave the application another (tests running side by side).
import { existsSync, rmSync } from 'node:fs';
import { createConnection } from 'node:net';
import { join } from 'node:path';

export const socketDir = `${process.env.BRIVET_E2E_COMMAND_SOCKET_PARENT || '/tmp'}/brivet-desktop-${process.geteuid?.() ?? 0}`;
export const socketPath = join(socketDir, 'rpc.sock');

/** Sends one request line and resolves with everything the server writes back. */
export function sendLine(line: string): Promise<string> {
  return new Promise((resolveAnswer, reject) => {
    const socket = createConnection(socketPath);
    let answer = '';
    socket.setEncoding('utf8');
    socket.on('connect', () => socket.write(line));
    socket.on('data', (chunk) => (answer += String(chunk)));
    socket.on('end', () => resolveAnswer(answer));
    socket.on('error', reject);
    socket.setTimeout(30_000, () => socket.destroy(new Error('no answer from the command socket')));
  });
}

export type CliAnswer = { ok: true; result: unknown } | { ok: false; error: string };

export async function cliRequest(request: unknown): Promise<CliAnswer> {
  return JSON.parse(await sendLine(`${JSON.stringify(request)}\n`)) as CliAnswer;
}

/** Waits until the page has registered its listener, then answers the request. */
export async function cliRequestOnceServed(request: unknown, timeoutMs = 20_000): Promise<CliAnswer> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let answer: CliAnswer | undefined;
    try {
      answer = await cliRequest(request);
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    if (answer && !(answer.ok === false && answer.error === 'Brivet is still starting.')) return answer;
    if (Date.now() > deadline) throw new Error('the page never served the command socket');
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** True while some server answers on the socket (an application that is still shutting down). */
export function serverAnswers(): Promise<boolean> {
  return new Promise((resolveAnswers) => {
    const socket = createConnection(socketPath);
    socket.on('connect', () => {
      socket.destroy();
      resolveAnswers(true);
    });
    socket.on('error', () => resolveAnswers(false));
  });
}

export async function waitForSocketFree(): Promise<boolean> {
  const deadline = Date.now() + 10_000;
  while ((await serverAnswers()) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  return !existsSync(socketDir);
}

export function removeSocket(createdDir: boolean): void {
  rmSync(socketPath, { force: true });
  rmSync(join(socketDir, 'server.lock'), { force: true });
  if (createdDir) rmSync(socketDir, { recursive: true, force: true });
}
