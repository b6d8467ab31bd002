// Round-trip figures of the bridge, printed rather than asserted: run with
// BRIVET_BENCH=1 (scripts/bench.sh).
import { afterAll, beforeAll, describe, it } from 'vitest';
import { makeHome, startApp, type App, type Home } from './harness';

describe.runIf(process.env.BRIVET_BENCH === '1')('bridge benchmark', () => {
  let home: Home;
  let app: App;
  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
  });
  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('measures 1,000 sequential calls and 1,000 channel messages', async () => {
    const figures = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const host = window.__brivetHost;
      (async () => {
        const time = async (name) => {
          const start = performance.now();
          for (let i = 0; i < 1000; i++) await host.invoke(name, { value: i });
          return (performance.now() - start) / 1000;
        };
        await time('test_echo');
        const sync = await time('test_echo');
        const async = await time('test_echo_async');
        const channel = await new Promise((resolve) => {
          let received = 0;
          const start = performance.now();
          const id = host.openChannel(() => {
            if (++received === 1000) resolve((performance.now() - start) / 1000);
          });
          host.invoke('test_channel_burst', { onMessage: { __brivetChannel: id }, count: 1000 });
        });
        done({ syncMsPerCall: sync, asyncMsPerCall: async, msPerChannelMessage: channel });
      })();
    `);
    console.log('bridge benchmark', JSON.stringify(figures));
  });
});
