// How long the application's window thread (the native main loop that also
// carries every call and answer of the page) is held by the heaviest calls
// the page makes: reading a 90 MB conversation, deleting a batch from it,
// appending a 1 MB message to it, and previewing a 16 MiB local image.
// Printed rather than asserted: run with BRIVET_BENCH=1 (scripts/bench.sh).
// The figure of each call is the longest wait of a probe the watch command
// posts to the main loop every millisecond while the call runs, its answer
// included.
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';

const scope = { workspaceId: 'bench', userId: 'owner', apiOrigin: 'https://api.example.test' };
const journalBytes = 90_000_000;
const imageBytes = 16 * 1024 * 1024;

interface WindowFigure {
  call: string;
  longestHoldMs: number;
  wallMs: number;
}

describe.runIf(process.env.BRIVET_BENCH === '1')('window thread benchmark', () => {
  let home: Home;
  let app: App | undefined;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
  }, 60_000);

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('holds the window thread briefly for large journals and images', async () => {
    const { driver } = app as App;
    await driver.manage().setTimeouts({ script: 600_000 });
    // 90,000 messages of about a kilobyte (a journal holds at most 100,000):
    // size the journal from a small one.
    const bodyBytes = 900;
    const probe = await invokeInPage(driver, 'test_seed_journal', {
      scope,
      conversationId: 'probe',
      count: 1000,
      bodyBytes,
    });
    if (!probe.ok) throw new Error(`seeding failed: ${String(probe.error)}`);
    const count = Math.ceil(journalBytes / ((probe.value as number) / 1000));
    const seeded = await invokeInPage(driver, 'test_seed_journal', {
      scope,
      conversationId: 'large',
      count,
      bodyBytes,
    });
    if (!seeded.ok) throw new Error(`seeding failed: ${String(seeded.error)}`);
    const image = join(home.root, 'large.png');
    writeFileSync(image, Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), randomBytes(imageBytes - 8)]));

    // Each call runs in the page between a start and a stop of the watch; the
    // page keeps what it reads, so the deletion can name stored messages.
    const figures = await driver.executeAsyncScript<WindowFigure[] | string>(
      `
      const [scope, image, done] = arguments;
      const host = window.__brivetHost;
      const figures = [];
      const watched = async (call, run) => {
        await host.invoke('test_window_watch_start', {});
        const started = performance.now();
        const value = await run();
        const wallMs = Math.round(performance.now() - started);
        const { longestHoldMs } = await host.invoke('test_window_watch_stop', {});
        figures.push({ call, longestHoldMs: Math.round(longestHoldMs * 10) / 10, wallMs });
        return value;
      };
      (async () => {
        const messages = await watched('chat_history_read (90 MB journal)', () =>
          host.invoke('chat_history_read', { scope, conversationId: 'large' }));
        const deletion = { actorId: 'owner', requestId: 'bench-delete' };
        const events = messages.slice(0, 10).map((message, index) => ({
          version: 1, eventId: 'bench-delete-' + index, threadId: 'large', occurredAt: '2024-05-02T00:00:00.000Z',
          kind: 'message.upsert', message: { ...message, body: '', deleted: true, deletion },
        }));
        await watched('chat_history_delete_batch (10 of the 90 MB journal)', () =>
          host.invoke('chat_history_delete_batch', { scope, events }));
        const body = 'the quick brown fox jumps over the lazy dog, '.repeat(22223).slice(0, 1_000_000);
        await watched('chat_history_append (1 MB message to the 90 MB journal)', () =>
          host.invoke('chat_history_append', { scope, event: {
            version: 1, eventId: 'bench-append', threadId: 'large', occurredAt: '2024-05-02T00:00:01.000Z',
            kind: 'message.upsert',
            message: { id: 'bench-append', conversationId: 'large', senderId: 'owner', body,
                       createdAt: '2024-05-02T00:00:01.000Z', status: 'sent', role: 'user' } } }));
        await watched('local_image_preview (16 MiB image)', () => host.invoke('local_image_preview', { path: image }));
        await watched('idle window (1 s)', () => new Promise((resolve) => setTimeout(resolve, 1000)));
        done(figures);
      })().catch((error) => done(String(error)));
      `,
      scope,
      image,
    );
    if (typeof figures === 'string') throw new Error(figures);
    console.log('window thread benchmark', JSON.stringify({ journalBytes: seeded.value, figures }));
  }, 600_000);
});
