import { existsSync, rmSync } from 'node:fs';
import { createConnection } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeHome, startApp, type App, type Home } from './harness';

// The running application's command socket. Its directory is per user and
// fixed, so this file cleans up after itself.
const socketDir = `${process.env.BRIVET_E2E_COMMAND_SOCKET_PARENT || '/tmp'}/brivet-desktop-${process.geteuid?.() ?? 0}`;
const socketPath = join(socketDir, 'rpc.sock');

/** Sends one request line and resolves with everything the server writes back. */
function request(line: string): Promise<string> {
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

/** True while some server answers on the socket (an application that is still shutting down). */
function serverAnswers(): Promise<boolean> {
  return new Promise((resolveAnswers) => {
    const socket = createConnection(socketPath);
    socket.on('connect', () => {
      socket.destroy();
      resolveAnswers(true);
    });
    socket.on('error', () => resolveAnswers(false));
  });
}

describe('the command socket', () => {
  let home: Home;
  let app: App;
  let createdDir = false;

  beforeAll(async () => {
    const deadline = Date.now() + 10_000;
    while ((await serverAnswers()) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    createdDir = !existsSync(socketDir);
    home = makeHome();
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
    rmSync(socketPath, { force: true });
    rmSync(join(socketDir, 'server.lock'), { force: true });
    if (createdDir) rmSync(socketDir, { recursive: true, force: true });
  });

  it('hands a request to the page listener and returns its answer with keys in byte order', async () => {
    // The page starts its own listener at start-up; this test's listener must replace it, not race it.
    await app.driver.wait(
      async () => (await request('{"command":"status"}\n')).includes('Unknown Brivet command.'),
      20_000,
    );
    const registered = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const host = window.__brivetHost;
      window.__cliRequests = [];
      const channel = host.openChannel((message) => {
        window.__cliRequests.push(message);
        const reply = { result: { echoed: message.request, b: 1, a: 2 }, ok: true };
        host.invoke('brivet_cli_reply', { id: message.id, reply });
      });
      host.invoke('brivet_cli_listen', { onRequest: { __brivetChannel: channel } })
        .then(() => done('listening'), (error) => done(String(error)));
    `);
    expect(registered).toBe('listening');

    const answer = await request('{"command":"status","z":[1,{"y":2,"x":1}]}\n');
    expect(answer).toBe('{"ok":true,"result":{"a":2,"b":1,"echoed":{"command":"status","z":[1,{"x":1,"y":2}]}}}\n');

    const received = await app.driver.executeScript<{ id: number; request: unknown }[]>('return window.__cliRequests');
    expect(received).toHaveLength(1);
    expect(received[0]?.request).toEqual({ command: 'status', z: [1, { y: 2, x: 1 }] });
    expect(typeof received[0]?.id).toBe('number');
  });

  it('answers a malformed request itself, without the page', async () => {
    expect(await request('not json\n')).toBe('{"error":"Invalid CLI request JSON.","ok":false}\n');
    expect(await app.driver.executeScript('return window.__cliRequests.length')).toBe(1);
  });
});
