import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { childNamed, identityOf, isRunning, type ProcessIdentity } from './processes';

// WebKit keeps the script engine it reads the page's messages with for ten
// seconds after its last use and then lets it go: calls answered later than
// that, after the page went quiet, are the ones that outlive it. Each round
// runs a stream, then waits that long in silence for the slow answers.
const QUIET_MS = 14_000;

describe('the page bridge over long use', () => {
  let home: Home;
  let app: App;
  let application: ProcessIdentity;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
    await app.driver.manage().setTimeouts({ script: 3 * QUIET_MS });
    const pid = childNamed(app.driverPid!, 'brivet-e2e');
    expect(pid).toBeDefined();
    application = identityOf(pid!)!;
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  /** Runs the script in the page; a window gone meanwhile fails as the crash it is. */
  async function inPage<T>(script: string, ...args: unknown[]): Promise<T> {
    try {
      return await app.driver.executeAsyncScript<T>(script, ...args);
    } catch (error) {
      if (!isRunning(application))
        throw new Error('The application died while the page waited for its answers.', { cause: error });
      throw error;
    }
  }

  it('answers calls that finish after the page went quiet, between streams, and keeps running', async () => {
    for (let round = 0; round < 2; round++) {
      const result = await inPage<Record<string, unknown>>(
        `
        const [round, quietMs, done] = arguments;
        const host = window.__brivetHost;
        const received = [];
        const id = host.openChannel((m) => received.push(m.index));
        const later = (ms, value, error) => host.invoke('test_answer_later', error ? { ms, value, error } : { ms, value });
        const settled = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
        const big = 'é😀 '.repeat(40000) + round;
        const stream = host.invoke('test_channel_burst', { onMessage: { __brivetChannel: id }, count: 3000, perSecond: 6000 });
        const echoes = Array.from({ length: 40 }, (_, i) =>
          host.invoke(i % 2 ? 'test_echo_async' : 'test_echo', { value: { round, i, text: 'reply '.repeat(i) } }));
        Promise.all([stream, ...echoes])
          .then(() => {
            // Then nothing but calls that answer after the quiet.
            const calls = [
              ...Array.from({ length: 26 }, (_, i) => later(quietMs + i * 20, { round, i, text: 'late '.repeat(i) })),
              later(quietMs, big),
              later(quietMs, JSON.parse('{"__proto__":{"polluted":true},"round":' + round + '}')),
              later(quietMs, 0, 'The model service stopped answering.'),
            ];
            return Promise.all(calls.map(settled));
          })
          .then((answers) => {
            host.closeChannel(id);
            const proto = answers[27].value;
            done({
              small: answers.slice(0, 26).map((a) => a.value),
              big: answers[26].value === big,
              protoMember: Object.keys(proto).includes('__proto__') && proto.polluted === undefined && proto.round === round,
              error: answers[28].error,
              received: received.length === 3000 && received.every((index, i) => index === i),
            });
          }, (error) => done({ failed: String(error) }));
        `,
        round,
        QUIET_MS,
      );
      expect(result).toEqual({
        small: Array.from({ length: 26 }, (_, i) => ({ round, i, text: 'late '.repeat(i) })),
        big: true,
        protoMember: true,
        error: 'The model service stopped answering.',
        received: true,
      });
      expect(isRunning(application)).toBe(true);
    }
  }, 180_000);

  it('answers a reloaded page, and only it, while the calls of the page before finish late', async () => {
    const { driver } = app;
    await driver.executeScript(`
      const host = window.__brivetHost;
      for (let i = 0; i < 8; i++) host.invoke('test_answer_later', { ms: ${QUIET_MS} + i * 20, value: 'from the page before' });
    `);
    await driver.navigate().refresh();
    await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 10_000);
    // The new page's calls carry the same numbers as the old page's did.
    const answers = await inPage<unknown[]>(
      `
      const [quietMs, done] = arguments;
      const host = window.__brivetHost;
      Promise.all(Array.from({ length: 8 }, (_, i) =>
        host.invoke('test_answer_later', { ms: quietMs + 2000 + i * 20, value: 'from this page ' + i })))
        .then(done, (error) => done([String(error)]));
      `,
      QUIET_MS,
    );
    expect(answers).toEqual(Array.from({ length: 8 }, (_, i) => `from this page ${i}`));
    expect(await invokeInPage(driver, 'test_echo', { value: 'still here' })).toEqual({ ok: true, value: 'still here' });
    expect(isRunning(application)).toBe(true);
  }, 120_000);
});
