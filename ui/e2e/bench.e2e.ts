// Round-trip figures of the bridge and the shell's start-up, printed rather
// than asserted: run with BRIVET_BENCH=1 (scripts/bench.sh).
import { afterAll, beforeAll, describe, it } from 'vitest';
import { makeHome, startApp, type App, type Home } from './harness';
import { childNamed, descendantsOf, loadAverages, memoryOf, processStartEpochMs, type Memory } from './processes';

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

// Start-up of the shell and the memory of the running application, printed
// rather than asserted. Each launch is a fresh profile: the seeded workspace
// is created, shown and synced with the version store. Both moments are
// measured from the process's start in the same launch: the empty page is the
// page parsed (its body an empty root element, before its script runs), the
// shell is the window showing the seeded workspace in the sidebar. Memory
// adds up the application and every web process it started.
describe.runIf(process.env.BRIVET_BENCH === '1')('shell start-up benchmark', () => {
  const LAUNCHES = 5;

  async function launch(): Promise<{ emptyPageMs: number; shellMs: number; memory: Memory }> {
    const home = makeHome();
    const app = await startApp(home);
    try {
      const appPid = childNamed(app.driverPid as number, 'brivet-e2e');
      if (appPid === undefined) throw new Error('the application process was not found');
      const startedAt = processStartEpochMs(appPid);
      await app.driver.wait(
        async () => app.driver.executeScript('return performance.getEntriesByName("brivet:shell-ready").length > 0'),
        30_000,
      );
      const page = await app.driver.executeScript<{ origin: number; domInteractive: number; ready: number }>(`
        const [navigation] = performance.getEntriesByType('navigation');
        return {
          origin: performance.timeOrigin,
          domInteractive: navigation.domInteractive,
          ready: performance.getEntriesByName('brivet:shell-ready')[0].startTime,
        };`);
      // Let the web processes settle before their memory is read.
      await new Promise((resolve) => setTimeout(resolve, 2_000));
      return {
        emptyPageMs: page.origin + page.domInteractive - startedAt,
        shellMs: page.origin + page.ready - startedAt,
        memory: memoryOf([appPid, ...descendantsOf(appPid)]),
      };
    } finally {
      await app.stop();
      home.remove();
    }
  }

  const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] as number;
  const round = (value: number) => Math.round(value);

  it(`measures ${LAUNCHES} launches from process start to the shell showing the seeded workspace`, async () => {
    const runs = [];
    for (let index = 0; index < LAUNCHES; index += 1) runs.push(await launch());
    const last = runs.at(-1) as (typeof runs)[number];
    const figures = {
      launches: LAUNCHES,
      loadAverages: loadAverages(),
      medianMsToEmptyPage: round(median(runs.map((run) => run.emptyPageMs))),
      medianMsToShell: round(median(runs.map((run) => run.shellMs))),
      medianMsAddedByShell: round(median(runs.map((run) => run.shellMs - run.emptyPageMs))),
      fewestMsAddedByShell: round(Math.min(...runs.map((run) => run.shellMs - run.emptyPageMs))),
      medianTotalPssMiB: round(median(runs.map((run) => run.memory.pssMiB))),
      medianTotalRssMiB: round(median(runs.map((run) => run.memory.rssMiB))),
      lastLaunchProcesses: last.memory.processes.map(
        ({ name, pssMiB, rssMiB }) => `${name} pss ${round(pssMiB)} MiB rss ${round(rssMiB)} MiB`,
      ),
    };
    console.log('shell benchmark', JSON.stringify(figures));
  }, 240_000);
});
