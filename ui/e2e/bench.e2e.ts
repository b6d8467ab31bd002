// Round-trip figures of the bridge, the shell's start-up and the cost of a
// streamed reply in the real window, printed rather than asserted: run with
// BRIVET_BENCH=1 (scripts/bench.sh). Large values are measured beside the bare
// WebKitGTK floor (BRIVET_BENCH_FLOOR, bench/bridge_floor): the same round
// trips of strings of the same sizes through a window with one message
// handler and nothing else, run as it comes and as the fair floor
// (FAIR_FLOOR_ENV).
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { Origin } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, it } from 'vitest';
import {
  appBinary,
  GPT_5_ROUTE,
  invokeInPage,
  makeHome,
  seedModelRoutes,
  startApp,
  type App,
  type Home,
} from './harness';
import {
  childNamed,
  descendantsOf,
  loadAverages,
  memoryOf,
  processStartEpochMs,
  webProcessOf,
  type Memory,
} from './processes';
import { stall, startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { prepareAgentHome } from './support/agentHome';
import { cliRequestOnceServed } from './support/cliClient';
import {
  FAIR_FLOOR_ENV,
  measureInApp,
  OPEN_LIST,
  seedLongChannelHome,
  sendXInput,
  START,
  startPageFloor,
  takeTurns,
} from './support/pageFeel';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

const floorBinary = process.env.BRIVET_BENCH_FLOOR;
const xInputBinary = process.env.BRIVET_BENCH_X_INPUT;
const scope = { workspaceId: 'bench', userId: 'owner', apiOrigin: 'https://api.example.test' };
const bigBytes = 32 * 1024 * 1024;

interface LargeFigure {
  name: string;
  ms: number; // median round trip from the page
  stringifyMs: number; // the page's JSON text of the call
  parseMs: number; // the page's reading of the answer's JSON text
  requestBytes: number;
  replyBytes: number;
  echo: boolean;
  calls: number;
}

interface FloorFigure {
  ms: number;
}

function runFloor(cases: LargeFigure[], env: NodeJS.ProcessEnv): Promise<Record<string, FloorFigure>> {
  const args = cases.map((c) => `${c.name}:${c.requestBytes}:${c.echo ? 'echo' : c.replyBytes}:${c.calls}`);
  return new Promise((resolve, reject) => {
    const child = spawn(floorBinary as string, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('exit', (code) =>
      code === 0 ? resolve(JSON.parse(out)) : reject(new Error(`bridge_floor exited ${code}`)),
    );
  });
}

describe.runIf(process.env.BRIVET_BENCH === '1')('bridge benchmark', () => {
  let home: Home;
  let app: App | undefined;
  const large: LargeFigure[] = [];
  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
  });
  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('measures 1,000 sequential calls and 1,000 channel messages', async () => {
    const figures = await app!.driver.executeAsyncScript(`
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
    console.log('bridge small calls', JSON.stringify(figures));
  });

  it('measures large values: journal reads, a 32 MB argument and a 32 MB round trip', async () => {
    const { driver } = app!;
    await driver.manage().setTimeouts({ script: 600_000 });
    for (const [conversationId, count] of [
      ['c10k', 10_000],
      ['c100k', 100_000],
    ] as const) {
      const seeded = await invokeInPage(driver, 'test_seed_journal', { scope, conversationId, count });
      if (!seeded.ok) throw new Error(`seeding failed: ${String(seeded.error)}`);
    }
    // Each case: one call that is not counted, then the median of `calls`;
    // "BIG" in the arguments stands for the page's 32 MB string.
    const measure = async (name: string, cmd: string, args: unknown, calls: number, echo: boolean) => {
      const figure = await driver.executeAsyncScript<LargeFigure | string>(
        `
        const [name, cmd, argsWithMarker, calls, echo, bigBytes, done] = arguments;
        const host = window.__brivetHost;
        const prose = 'the quick brown fox jumps over the lazy dog, ';
        window.__benchBig ??= prose.repeat(Math.ceil(bigBytes / prose.length)).slice(0, bigBytes);
        const args = JSON.parse(JSON.stringify(argsWithMarker), (key, value) => (value === 'BIG' ? window.__benchBig : value));
        (async () => {
          const value = await host.invoke(cmd, args);
          const samples = [];
          for (let i = 0; i < calls; i++) {
            const start = performance.now();
            await host.invoke(cmd, args);
            samples.push(performance.now() - start);
          }
          samples.sort((a, b) => a - b);
          // The page's own JSON work for one call, timed apart from the round trip.
          let start = performance.now();
          const request = JSON.stringify({ token: 'x'.repeat(72), cmd, args, id: 1 });
          const stringifyMs = performance.now() - start;
          const reply = JSON.stringify({ ok: true, value });
          start = performance.now();
          JSON.parse(reply);
          const parseMs = performance.now() - start;
          done({ name, ms: samples[samples.length >> 1], stringifyMs, parseMs, requestBytes: request.length,
                 replyBytes: reply.length, echo, calls });
        })().catch((error) => done(String(error)));
      `,
        name,
        cmd,
        args,
        calls,
        echo,
        bigBytes,
      );
      if (typeof figure === 'string') throw new Error(`${name}: ${figure}`);
      large.push(figure);
    };
    await measure('read_10000_messages', 'chat_history_read', { scope, conversationId: 'c10k' }, 15, false);
    await measure('read_100000_messages', 'chat_history_read', { scope, conversationId: 'c100k' }, 5, false);
    await measure('ignored_32MB_argument', 'test_echo', { value: 0, ignored: 'BIG' }, 5, false);
    await measure('echo_32MB', 'test_echo', { value: 'BIG' }, 5, true);
  }, 900_000);

  it('prints the large values beside the bare WebKitGTK floor', async () => {
    await app?.stop();
    app = undefined;
    const floor = floorBinary && large.length > 0 ? await runFloor(large, process.env) : {};
    const fair = floorBinary && large.length > 0 ? await runFloor(large, { ...process.env, ...FAIR_FLOOR_ENV }) : {};
    const cell = (value: number | undefined) => (value === undefined ? '-' : value.toFixed(1)).padStart(9);
    const lines = [
      'bridge large values: ms per call (medians); "stringify" and "parse" are the page\'s JSON.stringify of',
      'the call and JSON.parse of its answer, timed apart; "floor" is bench/bridge_floor with the same sizes,',
      '"fair" the same floor painting and allocating as the application does without a GPU render node',
      `${'case'.padEnd(24)}${'bridge'.padStart(9)}${'floor'.padStart(9)}${'ratio'.padStart(9)}` +
        `${'fair'.padStart(9)}${'ratio'.padStart(9)}` +
        `${'stringify'.padStart(11)}${'parse'.padStart(9)}${'req MB'.padStart(9)}${'reply MB'.padStart(10)}`,
    ];
    for (const c of large) {
      const ratio = (bare: number | undefined) => (bare ? (c.ms / bare).toFixed(2) : '-').padStart(9);
      const [bare, fairBare] = [floor[c.name]?.ms, fair[c.name]?.ms];
      lines.push(
        `${c.name.padEnd(24)}${cell(c.ms)}${cell(bare)}${ratio(bare)}${cell(fairBare)}${ratio(fairBare)}` +
          `${cell(c.stringifyMs).padStart(11)}${cell(c.parseMs)}${(c.requestBytes / 1e6).toFixed(2).padStart(9)}` +
          `${(c.replyBytes / 1e6).toFixed(2).padStart(10)}`,
      );
    }
    console.log(lines.map((line) => `bridge| ${line}`).join('\n'));
  }, 300_000);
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

// A flood of channel messages handed to the page, beside the bare floor handing
// it the same lines one script each (bridge_floor page): the frames the page
// draws meanwhile, its longest task, and how long the flood takes against its
// own pace. The page's work is the same on both: each line kept as it comes,
// the text's end drawn once a frame. Launches of the floor, an earlier build
// (BRIVET_BENCH_BEFORE_BINARY) and this one take turns.
const FLOOD = `
  const box = document.createElement('pre');
  box.style.cssText = 'position:fixed;left:0;bottom:0;width:480px;height:120px;margin:0;overflow:hidden;contain:strict;z-index:9999;background:canvas';
  document.body.append(box);
  let text = '';
  let drawing = false;
  let frames = 0;
  let running = true;
  const draw = () => { drawing = false; box.textContent = text.slice(-4096); };
  const count = () => { if (!running) return; frames += 1; requestAnimationFrame(count); };
  // The frames the page draws doing nothing, on this machine now.
  await frame();
  requestAnimationFrame(count);
  await pause(1000);
  const idleFrames = frames;
  frames = 0;
  const stop = heartbeat();
  const start = performance.now();
  await new Promise((resolve) => {
    let received = 0;
    const onLine = (line) => {
      text += line + '\\n';
      if (!drawing) { drawing = true; requestAnimationFrame(draw); }
      if (++received === args.count) resolve();
    };
    if (window.floorPage) {
      window.floorPage.flood(args.count, args.perSecond, onLine);
    } else {
      const host = window.__brivetHost;
      const id = host.openChannel((message) => onLine(message.line));
      void host.invoke('test_channel_burst', { onMessage: { __brivetChannel: id }, count: args.count, perSecond: args.perSecond });
    }
  });
  await frame();
  const ms = performance.now() - start;
  running = false;
  box.remove();
  return { idleFramesPerSecond: idleFrames, framesPerSecond: Number((frames / (ms / 1000)).toFixed(1)), longestTaskMs: stop(),
           paceRatio: Number((ms / (args.count / args.perSecond * 1000)).toFixed(2)) };
`;

describe.runIf(process.env.BRIVET_BENCH === '1')('delivery flood benchmark', () => {
  const ROUNDS = Number(process.env.BRIVET_BENCH_ROUNDS ?? 3);
  const before = process.env.BRIVET_BENCH_BEFORE_BINARY;
  const cases = [
    { name: 'flood 2,000 lines/s for 3 s', count: 6_000, perSecond: 2_000 },
    { name: 'flood 20,000 lines/s for 1 s', count: 20_000, perSecond: 20_000 },
  ];
  type Figures = { idleFramesPerSecond: number; framesPerSecond: number; longestTaskMs: number; paceRatio: number };

  async function inFloor(): Promise<Figures[]> {
    const floor = await startPageFloor(floorBinary as string, process.env);
    try {
      const out = [];
      for (const c of cases) out.push(await floor.measure<Figures>(FLOOD, c));
      return out;
    } finally {
      await floor.stop();
    }
  }

  async function inApp(binary: string): Promise<Figures[]> {
    const home = makeHome();
    const app = await startApp(home, [], binary);
    try {
      await app.driver.manage().setTimeouts({ script: 120_000 });
      // The shell's own start-up work done, as in the floor, whose page has loaded.
      await measureInApp(app.driver, START, { readyMark: 'brivet:shell-ready' });
      await new Promise((resolve) => setTimeout(resolve, 2_000));
      const out = [];
      for (const c of cases) out.push(await measureInApp<Figures>(app.driver, FLOOD, c));
      return out;
    } finally {
      await app.stop();
      home.remove();
    }
  }

  it(`measures ${ROUNDS} rounds of floods, taking turns`, async () => {
    const targets = [
      ...(floorBinary ? [['floor', () => inFloor()] as const] : []),
      ...(before ? [['before', () => inApp(before)] as const] : []),
      ['after', () => inApp(appBinary)] as const,
    ];
    const { runs, loads } = await takeTurns(targets, ROUNDS);
    const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1]!;
    const names = [...runs.keys()];
    const lines = [
      `delivery floods: medians of ${ROUNDS} launches each, taking turns; load averages ${loads
        .map((load) => load.map((value) => value.toFixed(1)).join('/'))
        .join(' -> ')}`,
      `${'case'.padEnd(48)}${names.map((name) => name.padStart(10)).join('')}`,
    ];
    const rows = [
      ['frames per second idle, before it', 'idleFramesPerSecond'],
      ['frames per second', 'framesPerSecond'],
      ['longest task, ms', 'longestTaskMs'],
      ['time / its pace', 'paceRatio'],
    ] as const;
    cases.forEach((c, index) => {
      for (const [label, key] of rows) {
        const cells = names.map((name) => String(median(runs.get(name)!.map((figures) => figures[index]![key]))));
        lines.push(`${`${c.name}: ${label}`.padEnd(48)}${cells.map((cell) => cell.padStart(10)).join('')}`);
      }
    });
    console.log(lines.map((line) => `bridge| ${line}`).join('\n'));
    console.log(`bridge| flood runs ${JSON.stringify(Object.fromEntries(runs))}`);
  }, 1_800_000);
});

// In the page: capture what the real relay sends for the stand-in's reply
// (reserving usage for the request as the engine would), then hand those
// channel messages to the model client at once. What that takes is the
// engine's own work: bytes, event parsing and the whole text after each piece.
const ENGINE_WORK = `
  const [scope, pieces, done] = arguments;
  const host = window.__brivetHost;
  (async () => {
    const requestId = 'bench-' + crypto.randomUUID();
    const messages = [{ role: 'user', content: 'Stream the long report.' }];
    const reservation = await host.invoke('brivet_usage_reserve', {
      scope, brivetId: 'brivet-persephone', policy: {},
      request: { requestId, action: 'model', target: 'gpt-5', inputTokens: 4096,
                 eventType: null, channelId: null, conversationKind: null, event: null },
    });
    const recorded = [];
    const channel = host.openChannel((message) => recorded.push(message));
    await host.invoke('openrouter_chat_start', {
      requestId, model: 'gpt-5', onEvent: { __brivetChannel: channel },
      usage: { scope, brivetId: 'brivet-persephone', requestId },
      body: { model: 'openai/gpt-5', messages, stream: true, max_tokens: reservation.maxOutputTokens,
              reasoning: { enabled: true, exclude: true } },
    });
    host.closeChannel(channel);
    await host.invoke('brivet_usage_settle', { permit: { scope, brivetId: 'brivet-persephone', requestId }, tokens: null });

    const client = await window.brivet.modelClient();
    const replay = {
      invoke: async (name, args) => {
        if (name === 'openrouter_chat_start') for (const message of recorded) args.onEvent.deliver(message);
        return null;
      },
      channel: (onMessage) => ({ deliver: onMessage, close() {} }),
    };
    // The first round includes compiling the client. Other work on a shared machine only adds time,
    // so the fastest of the others is the engine's own cost; the median shows the spread.
    const rounds = [];
    let updates = 0;
    for (let round = 0; round < 6; round += 1) {
      updates = 0;
      const started = performance.now();
      await client.streamOpenRouterReply({
        model: 'gpt-5', route: 'openai/gpt-5', requestId: 'bench-replay', messages,
        signal: new AbortController().signal, transport: replay,
        onText: () => { updates += 1; },
      });
      rounds.push(performance.now() - started);
    }
    const steady = rounds.slice(1).sort((a, b) => a - b);
    done({
      pieces, channelMessages: recorded.length, updates,
      firstMs: Math.round(rounds[0]), fastestMs: Math.round(steady[0]), medianMs: Math.round(steady[2]),
      msPerPiece: Number((steady[0] / pieces).toFixed(3)),
      medianMsPerPiece: Number((steady[2] / pieces).toFixed(3)),
    });
  })().catch((error) => done({ error: String(error?.message ?? error) }));
`;

// In the page: a Brivet answers through the whole engine and the real relay
// while a heartbeat measures the longest main-thread task until its receipt is final.
const LIVE_REPLY = `
  const stop = heartbeat();
  const started = performance.now();
  try {
    const sent = await window.brivet.sendMessage(args.conversationId, args.body);
    for (;;) {
      const state = await window.brivet.conversation(args.conversationId);
      const receipt = state.events.find((event) => event.messageId === sent.id);
      if (receipt && !['queued', 'evaluating'].includes(receipt.status)) {
        const longestTaskMs = stop();
        const reply = state.messages.find((message) => message.id === receipt.responseMessageId);
        return { wallMs: performance.now() - started, longestTaskMs, replyId: receipt.responseMessageId, receipt: receipt.status,
                 ...(reply?.error ? { replyError: reply.error } : {}), ...(receipt.reason ? { reason: receipt.reason } : {}) };
      }
      await pause(100);
    }
  } catch (error) {
    stop();
    return { error: String(error?.message ?? error) };
  }
`;

// The same heartbeat while the page does nothing: what the machine itself
// adds to the longest task, to read the live figure against.
const IDLE_HEARTBEAT = `
  const stop = heartbeat();
  await pause(args.durationMs);
  return { idleMs: args.durationMs, longestTaskMs: stop() };
`;

/** How many times the journal files were appended a version of the message. */
function journalWritesOf(dataHome: string, messageId: string): number {
  const root = join(dataHome, 'app.brivet.desktop', 'chats', 'v1');
  let count = 0;
  for (const scope of readdirSync(root)) {
    for (const file of readdirSync(join(root, scope)).filter((name) => name.endsWith('.jsonl'))) {
      count += readFileSync(join(root, scope, file), 'utf8')
        .split('\n')
        .filter((line) => line.includes(`"id":"${messageId}"`)).length;
    }
  }
  return count;
}

describe.runIf(process.env.BRIVET_BENCH === '1')('streaming benchmark', () => {
  let home: Home;
  let app: App;
  let chat: HostedChat;
  let scope: WorkspaceScope;
  const PIECE = 2_048;
  const replyOf = (pieces: number) =>
    streamedReply('lorem ipsum '.repeat((PIECE * pieces) / 12 + 1).slice(0, PIECE * pieces), { pieces });

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    seedModelRoutes(home, { openrouter: GPT_5_ROUTE });
    app = await startApp(home);
    await app.driver.manage().setTimeouts({ script: 120_000 });
    scope = await waitForWorkspaceScope(app);
  });
  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  it('measures a reply of 2 KiB pieces, up to 2 MiB in 1,000 pieces', async () => {
    const engine = async (pieces: number) => {
      chat.answer('openai/gpt-5', replyOf(pieces));
      return app.driver.executeAsyncScript<Record<string, unknown>>(ENGINE_WORK, scope, pieces);
    };
    const figures: Record<string, unknown>[] = [];
    for (const pieces of [250, 500, 1_000]) figures.push({ run: 'engine', ...(await engine(pieces)) });

    chat.answer('openai/gpt-5', replyOf(1_000));
    const live = await measureInApp<Record<string, unknown>>(app.driver, LIVE_REPLY, {
      conversationId: 'channel-general',
      body: '@persephone stream the long report',
    });
    const replyId = live.replyId as string | undefined;
    const idle = await measureInApp<Record<string, unknown>>(app.driver, IDLE_HEARTBEAT, {
      durationMs: live.wallMs ?? 4_000,
    });
    figures.push({
      run: 'window',
      pieces: 1_000,
      ...live,
      ...(replyId ? { journalWrites: journalWritesOf(home.env.XDG_DATA_HOME!, replyId) } : {}),
    });
    figures.push({ run: 'idle window', ...idle });
    console.log('streaming benchmark', JSON.stringify(figures));
  }, 240_000);
});

// ---- coding-agent runs -------------------------------------------------------
// A fake agent writes a million lines as fast as it can. They reach the page
// as "chief-of-staff://line" events at the pace the page can follow; the
// oldest waiting lines give way, counted by a notice line. Figures: lines the
// page saw and lines skipped (together every line), the seconds from the call
// to the page seeing the done event, and the application process's peak
// resident memory meanwhile (sampled, and the kernel's high-water mark, which
// includes start-up), beside the web process's.
describe.runIf(process.env.BRIVET_BENCH === '1')('agent runs benchmark', () => {
  const LINES = 1_000_000;
  let home: Home;
  let app: App | undefined;

  beforeAll(async () => {
    home = makeHome();
    prepareAgentHome(home);
    app = await startApp(home);
  }, 60_000);

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  const peakKiB = (pid: number, field: 'VmRSS' | 'VmHWM') => {
    try {
      return Number(
        new RegExp(`^${field}:\\s+(\\d+) kB$`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0,
      );
    } catch {
      return 0;
    }
  };

  it(`delivers ${LINES} agent lines to the page`, async () => {
    const driver = (app as App).driver;
    const appPid = childNamed((app as App).driverPid as number, 'brivet-e2e');
    if (appPid === undefined) throw new Error('the application process was not found');
    const webPid = webProcessOf(appPid);
    const before = peakKiB(appPid, 'VmRSS');
    await driver.executeScript(`
      const bench = (window.__agentBench = { lines: 0, skipped: 0, doneAt: 0, startedAt: performance.now() });
      window.__brivetHost.listen('chief-of-staff://line', (p) => {
        if (p.runId !== 'bench-run') return;
        const skipped = /^\\[Brivet skipped (\\d+) line/.exec(p.line);
        if (skipped) bench.skipped += Number(skipped[1]);
        else bench.lines += 1;
      });
      window.__brivetHost.listen('chief-of-staff://done', (p) => { if (p.runId === 'bench-run') bench.doneAt = performance.now(); });
    `);
    let appPeak = before;
    let webPeak = webPid === undefined ? 0 : peakKiB(webPid, 'VmRSS');
    const sampler = setInterval(() => {
      appPeak = Math.max(appPeak, peakKiB(appPid, 'VmRSS'));
      if (webPid !== undefined) webPeak = Math.max(webPeak, peakKiB(webPid, 'VmRSS'));
    }, 50);
    await driver.executeScript('window.__agentBench.startedAt = performance.now()');
    const started = await invokeInPage(driver, 'run_agent', {
      runId: 'bench-run',
      agent: 'codex',
      model: null,
      prompt: `lines ${LINES}\n`,
      fullAccess: false,
      planSeed: '# bench-run\n',
      commitMessage: '',
    });
    if (!started.ok) throw new Error(`run_agent failed: ${String(started.error)}`);
    let bench = { lines: 0, skipped: 0, doneAt: 0, startedAt: 0 };
    const deadline = Date.now() + 300_000;
    while (bench.doneAt === 0 && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 200));
      bench = await driver.executeScript('return window.__agentBench');
    }
    clearInterval(sampler);
    if (bench.lines + bench.skipped !== LINES) {
      throw new Error(`the page saw ${bench.lines} and was told of ${bench.skipped} skipped of ${LINES} lines`);
    }
    const seconds = (bench.doneAt - bench.startedAt) / 1000;
    const mib = (kib: number) => Math.round(kib / 1024);
    console.log(
      'agent runs benchmark',
      JSON.stringify({
        lines: LINES,
        linesSeen: bench.lines,
        linesSkipped: bench.skipped,
        loadAverages: loadAverages(),
        secondsToDone: Math.round(seconds * 100) / 100,
        linesSeenPerSecond: Math.round(bench.lines / seconds),
        appRssBeforeMiB: mib(before),
        appPeakRssMiB: mib(appPeak),
        appHighWaterMarkMiB: mib(peakKiB(appPid, 'VmHWM')),
        webProcessPeakRssMiB: mib(webPeak),
      }),
    );
  }, 360_000);
});

// The conversation view over a long channel: the time from choosing a channel
// of 5,000 saved messages to its newest message on screen, and the longest stretch
// the page's main thread was busy meanwhile (a heartbeat of posted messages
// notes every gap); then a Brivet's 2 MiB reply streamed into that open
// channel: the longest main-thread task while it streams and once it has
// completed. A reply may hold at most 100,000 characters, so this one ends
// "failed" as oversized: what it measures is the streaming, and the refusal
// after it. Printed rather than asserted.
describe.runIf(process.env.BRIVET_BENCH === '1')('conversation view benchmark', () => {
  const MESSAGES = 5_000;
  const REPLY_BYTES = 2 * 1024 * 1024;
  let home: Home;
  let app: App | undefined;
  let chat: HostedChat;

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    seedModelRoutes(home, { openrouter: GPT_5_ROUTE });
    app = await startApp(home);
  });
  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  it(`measures opening a channel of ${MESSAGES.toLocaleString('en')} messages`, async () => {
    const driver = app!.driver;
    await driver.wait(
      async () => driver.executeScript('return !!document.getElementById("sidebar-conversation-channel-product")'),
      30_000,
    );
    const stored = JSON.parse(
      await driver.executeScript<string>('return localStorage.getItem("brivet.workspace.local.v1")'),
    ) as { apiOrigin: string; state: { workspace: { id: string }; me: { id: string } } };
    const scope = { workspaceId: stored.state.workspace.id, userId: stored.state.me.id, apiOrigin: stored.apiOrigin };
    await driver.manage().setTimeouts({ script: 540_000 });
    const seeded = await driver.executeAsyncScript<number>(
      `const [scope, count, done] = arguments;
       (async () => {
         const start = Date.parse('2026-01-05T08:00:00.000Z');
         const bodies = [
           'Short update on **the launch**: all green.',
           'Checklist:\\n\\n- [x] copy\\n- [ ] screenshots\\n- [ ] release notes',
           'Here is the snippet:\\n\\n\`\`\`ts\\nexport const ready = (n: number) => n > 3;\\n\`\`\`',
           '| Area | Owner |\\n|---|---|\\n| Web | Ana |\\n| Mobile | Bo |',
           'A longer paragraph that wraps over several lines in the window, with a [link](https://example.com/notes) and some *emphasis* so the row is taller than the others.',
         ];
         for (let index = 0; index < count; index += 1) {
           const fromBrivet = index % 2 === 1;
           const message = {
             id: 'bench-' + index,
             conversationId: 'channel-product',
             senderId: fromBrivet ? 'brivet-persephone' : scope.userId,
             body: '#' + index + ' ' + bodies[index % bodies.length],
             createdAt: new Date(start + index * 1000).toISOString(),
             status: fromBrivet ? 'complete' : 'sent',
             role: fromBrivet ? 'assistant' : 'user',
           };
           const event = { version: 1, eventId: crypto.randomUUID(), threadId: message.conversationId,
             occurredAt: message.createdAt, kind: 'message.upsert', message };
           await window.__brivetHost.invoke('chat_history_append', { scope, event });
         }
         return count;
       })().then(done, (error) => done(String(error)));`,
      scope,
      MESSAGES,
    );
    if (seeded !== MESSAGES) throw new Error(`seeding failed: ${String(seeded)}`);

    const figure = await measureInApp<{ openMs: number; longestTaskMs: number }>(
      driver,
      `const stop = heartbeat();
       const start = performance.now();
       document.getElementById('sidebar-conversation-channel-product').click();
       while (!document.getElementById('message-' + args.lastId)) await frame();
       // The frame after the one that drew it: the message is on screen.
       await frame();
       return { openMs: performance.now() - start, longestTaskMs: stop() };`,
      { lastId: `bench-${MESSAGES - 1}` },
    );

    chat.answer(
      'openai/gpt-5',
      streamedReply('lorem ipsum '.repeat(REPLY_BYTES / 12 + 1).slice(0, REPLY_BYTES), { pieces: 1_000 }),
    );
    const reply = await driver.executeAsyncScript<Record<string, number | string>>(
      `const [done] = arguments;
       let longest = 0;
       let longestAfterComplete = 0;
       let completedAt = 0;
       let beating = true;
       const heart = new MessageChannel();
       let last = performance.now();
       heart.port1.onmessage = () => {
         const now = performance.now();
         longest = Math.max(longest, now - last);
         if (completedAt > 0) longestAfterComplete = Math.max(longestAfterComplete, now - last);
         last = now;
         if (beating) heart.port2.postMessage(0);
       };
       heart.port2.postMessage(0);
       const started = performance.now();
       (async () => {
         const sent = await window.brivet.sendMessage('channel-product', '@persephone stream the long report');
         for (;;) {
           const state = await window.brivet.conversation('channel-product');
           const answer = state.messages.find((message) => message.replyToMessageId === sent.id && message.senderId === 'brivet-persephone');
           const article = answer && document.getElementById('message-' + answer.id);
           if (answer && answer.status !== 'working' && article && article.dataset.status === answer.status) {
             if (completedAt === 0) completedAt = performance.now();
             // A second after the view drew the completed reply: its settling work is counted.
             if (performance.now() - completedAt > 1000) {
               beating = false;
               done({ status: answer.status, replyBytes: answer.body.length, wallMs: Math.round(performance.now() - started),
                      longestTaskMs: Math.round(longest), longestTaskAfterCompleteMs: Math.round(longestAfterComplete) });
               return;
             }
           }
           await new Promise((resolve) => setTimeout(resolve, 50));
         }
       })().catch((error) => { beating = false; done({ error: String(error?.message ?? error) }); });`,
    );
    console.log(
      'conversation benchmark',
      JSON.stringify({
        messages: MESSAGES,
        loadAverages: loadAverages(),
        msToOpenChannel: Math.round(figure.openMs),
        longestMainThreadTaskMsWhileOpening: Math.round(figure.longestTaskMs),
        reply2MiB: reply,
      }),
    );
  }, 600_000);
});

// The behavior editor with a tree at the node limit: from the route opening to
// every card in view shown and every connection to them drawn, and the longest
// main-thread task while a card is dragged across the canvas.
describe.runIf(process.env.BRIVET_BENCH === '1')('behavior editor benchmark', () => {
  let home: Home;
  let app: App | undefined;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
    await waitForWorkspaceScope(app);
  });
  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  /** 37 scenarios, each asking a decision whose branches say and call something, and one greeting: 150 nodes. */
  function largeTree() {
    const nodes: Record<string, unknown>[] = [];
    const edges: Record<string, unknown>[] = [];
    for (let group = 0; group < 37; group += 1) {
      const y = group * 420;
      const id = (part: string) => `${part}-${group}`;
      nodes.push(
        { id: id('s'), kind: 'scenario', text: `Request type ${group}`, position: { x: 0, y } },
        { id: id('d'), kind: 'decision', text: `Is request ${group} urgent?`, position: { x: 340, y } },
        {
          id: id('r'),
          kind: 'response',
          text: `Say request ${group} is handled now`,
          position: { x: 680, y: y - 100 },
        },
        {
          id: id('t'),
          kind: 'tool',
          tool: 'search_web',
          text: `Look up request ${group}`,
          position: { x: 680, y: y + 100 },
        },
      );
      edges.push(
        { id: id('e1'), source: id('s'), target: id('d') },
        { id: id('e2'), source: id('d'), target: id('r'), branch: 'yes' },
        { id: id('e3'), source: id('d'), target: id('t'), branch: 'no' },
      );
    }
    nodes.push(
      { id: 'hello', kind: 'scenario', text: 'Someone says hello', position: { x: 0, y: -420 } },
      { id: 'greet', kind: 'response', text: 'Greet them back', position: { x: 340, y: -420 } },
    );
    edges.push({ id: 'hello-greet', source: 'hello', target: 'greet' });
    return { version: 1, nodes, edges };
  }

  it('measures opening a 150-node tree and dragging a card', async () => {
    const driver = app!.driver;
    const tree = largeTree();
    // A person opens the editor a while after the window shows, once its views' code has loaded at idle.
    await driver.wait(
      () => driver.executeScript<boolean>("return performance.getEntriesByName('brivet:views-warm').length > 0"),
      30_000,
    );
    // Set once the window has settled, and opened once the window holds it: set while the
    // window's start-up sync still ran, the tree could be missing from the editor it opens,
    // and a reload, which syncs with the version store, brings it.
    const set = await cliRequestOnceServed({ command: 'behavior.set', brivet: '@persephone', workflow: tree });
    const holdsTree = () =>
      driver.executeScript<boolean>(
        "return Object.values(localStorage).some((value) => value.includes('Request type 36'))",
      );
    const held = await driver.wait(holdsTree, 10_000).catch(() => false);
    if (!held) {
      await driver.navigate().refresh();
      await driver.wait(holdsTree, 30_000);
      await driver.wait(
        () => driver.executeScript<boolean>("return performance.getEntriesByName('brivet:views-warm').length > 0"),
        30_000,
      );
    }
    // Usable once the canvas holds still and every card in its view is drawn with
    // every line that starts or ends at one: the canvas draws only what is in view.
    const open = await measureInApp<{ openMs: number; longestTaskMs: number; cardsInView: number }>(
      driver,
      `const stop = heartbeat();
       const start = performance.now();
       location.hash = '#/brivets/brivet-persephone/workflow';
       const inView = () => {
         const viewport = document.querySelector('#brivet-workflow .react-flow__viewport');
         const flow = document.querySelector('#brivet-workflow .react-flow');
         if (!viewport || !flow) return undefined;
         const { e: x, f: y, a: zoom } = new DOMMatrixReadOnly(getComputedStyle(viewport).transform);
         const { width, height } = flow.getBoundingClientRect();
         const ids = new Set(args.nodes
           .filter(({ position: p }) => (p.x + 256) * zoom + x > 0 && p.x * zoom + x < width &&
                                         (p.y + 76) * zoom + y > 0 && p.y * zoom + y < height)
           .map((node) => node.id));
         return { ids, transform: viewport.style.transform };
       };
       const drawn = (view) => {
         const cards = [...document.querySelectorAll('#brivet-workflow .react-flow__node')];
         const shown = new Set(cards.filter((card) => getComputedStyle(card).visibility !== 'hidden').map((card) => card.dataset.id));
         const lines = [...document.querySelectorAll('#brivet-workflow .react-flow__edge-path')];
         const touching = args.edges.filter((edge) => view.ids.has(edge.source) || view.ids.has(edge.target)).length;
         return view.ids.size > 0 && [...view.ids].every((id) => shown.has(id)) &&
           lines.length >= touching && lines.every((line) => line.getAttribute('d'));
       };
       let previous;
       for (;;) {
         const view = inView();
         if (view && drawn(view) && previous === view.transform) break;
         previous = view?.transform;
         await frame();
       }
       return { openMs: performance.now() - start, longestTaskMs: stop(), cardsInView: inView().ids.size };`,
      { nodes: tree.nodes, edges: tree.edges },
    );
    await driver.executeScript(
      `window.__dragLongest = 0;
       let last = performance.now();
       const heart = new MessageChannel();
       window.__dragBeating = true;
       heart.port1.onmessage = () => {
         const now = performance.now();
         window.__dragLongest = Math.max(window.__dragLongest, now - last);
         last = now;
         if (window.__dragBeating) heart.port2.postMessage(0);
       };
       heart.port2.postMessage(0);`,
    );
    // A card whose whole path keeps the pointer 60 px from the pane's edges: within
    // 40 px the canvas pans under a dragged card, which is a pan of every card, not a drag of one.
    const card = await driver.executeScript<{ x: number; y: number }>(
      `const pane = document.querySelector('#brivet-workflow .react-flow').getBoundingClientRect();
       const clear = (x, y) => x - pane.left >= 60 && y - pane.top >= 60 && pane.right - x >= 60 && pane.bottom - y >= 60;
       const r = [...document.querySelectorAll('#brivet-workflow .react-flow__node')]
         .map((node) => node.getBoundingClientRect())
         .find((box) => clear(box.left + 10, box.top + 8) && clear(box.left + 10 + 180, box.top + 8 + 120));
       return { x: Math.round(r.left + 10), y: Math.round(r.top + 8) };`,
    );
    let chain = driver.actions().move({ origin: Origin.VIEWPORT, x: card.x, y: card.y }).press();
    for (let step = 1; step <= 30; step += 1)
      chain = chain.move({ origin: Origin.VIEWPORT, x: card.x + step * 6, y: card.y + step * 4, duration: 16 });
    await chain.release().perform();
    const dragLongestMs = await driver.executeScript<number>(
      'window.__dragBeating = false; return window.__dragLongest;',
    );
    console.log(
      'behavior editor benchmark',
      JSON.stringify({
        nodes: 150,
        saved: set.ok,
        loadAverages: loadAverages(),
        cardsInView: open.cardsInView,
        msToInteractive: Math.round(open.openMs),
        longestMainThreadTaskMsWhileOpening: Math.round(open.longestTaskMs),
        longestMainThreadTaskMsWhileDragging: Math.round(dragLongestMs),
      }),
    );
  }, 300_000);
});

// A long channel beside the fair floor: bench/bridge_floor page started with
// the painting and the allocator the application chooses for itself, its list
// of the same 5,000 bodies drawn as plain rows. First memory: proportional
// set size (shared pages divided among their sharers) and unique set size
// (pages no other process holds), of the window's own process and of its web
// processes, idle on the default workspace and then with the channel open.
// Then 3 s of real wheel clicks upward over the list (bench/x_input): the
// page's tasks over 50 ms meanwhile (a heartbeat of posted messages notes
// every gap) and the frames it drew. Launches of the floor, an earlier build
// (BRIVET_BENCH_BEFORE_BINARY) and this one take turns; figures are medians.
describe.runIf(process.env.BRIVET_BENCH === '1')('long channel memory and scrolling benchmark', () => {
  const MESSAGES = 5_000;
  const ROUNDS = Number(process.env.BRIVET_BENCH_MEMORY_ROUNDS ?? 3);
  const CHANNEL = 'channel-product';
  const WHEEL = { clicks: 120, everyMs: 25 };
  const LONG_TASK_MS = 50;
  // What the page holds besides its memory: its elements, the list's rows drawn and the style rules.
  const PAGE_COUNTS = `
    const rulesIn = (list) => { let n = 0; for (const rule of list) n += 1 + (rule.cssRules ? rulesIn(rule.cssRules) : 0); return n; };
    let rules = 0;
    for (const sheet of document.styleSheets) { try { rules += rulesIn(sheet.cssRules); } catch {} }
    const list = document.getElementById(args.list);
    return { elements: document.getElementsByTagName('*').length, rows: list ? list.querySelectorAll('[data-index], .row').length : 0, rules };
  `;
  const SCROLL_WATCH = `
    const box = document.getElementById(args.list);
    const rect = box.getBoundingClientRect();
    const state = { frames: 0, running: true, long: [], start: performance.now(), startTop: box.scrollTop };
    let last = performance.now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      if (now - last > args.longMs) state.long.push(Math.round(now - last));
      last = now;
      if (state.running) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
    const count = () => { if (!state.running) return; state.frames += 1; requestAnimationFrame(count); };
    requestAnimationFrame(count);
    window.__longChannelScroll = state;
    return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
  `;
  const SCROLL_WATCHED = `
    const state = window.__longChannelScroll;
    state.running = false;
    const seconds = (performance.now() - state.start) / 1000;
    const box = document.getElementById(args.list);
    return { longTasks: state.long, framesPerSecond: state.frames / seconds, scrolledPx: Math.round(state.startTop - box.scrollTop) };
  `;
  let chat: HostedChat;
  let template: Home;
  let messagesFile: string;
  let work: string;

  interface Usage {
    pssMiB: number;
    ussMiB: number;
  }
  interface Moment {
    total: Usage;
    main: Usage;
    web: Usage;
    elements: number;
    rows: number;
    rules: number;
  }
  interface Scrolled {
    longTasks: number[];
    framesPerSecond: number;
    scrolledPx: number;
  }
  interface Launch {
    idle: Moment;
    open: Moment;
    scroll?: Scrolled;
  }
  type Measure = <T>(body: string, args?: unknown) => Promise<T>;

  function usageOf(pids: number[]): Usage {
    let pss = 0;
    let uss = 0;
    for (const pid of pids) {
      try {
        const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
        const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+) kB$`, 'm').exec(rollup)?.[1] ?? 0);
        pss += field('Pss');
        uss += field('Private_Clean') + field('Private_Dirty');
      } catch {
        // gone meanwhile
      }
    }
    return { pssMiB: pss / 1024, ussMiB: uss / 1024 };
  }

  /** The memory once the page has settled for 2 s, and what the page holds. */
  async function moment(pid: number, measure: Measure, list: string): Promise<Moment> {
    await new Promise((resolve) => setTimeout(resolve, 2_000));
    const all = [pid, ...descendantsOf(pid)];
    const web = webProcessOf(pid);
    const counts = await measure<{ elements: number; rows: number; rules: number }>(PAGE_COUNTS, { list });
    return { total: usageOf(all), main: usageOf([pid]), web: usageOf(web === undefined ? [] : [web]), ...counts };
  }

  async function scroll(measure: Measure, list: string): Promise<Scrolled | undefined> {
    if (!xInputBinary) return undefined;
    const at = await measure<{ x: number; y: number }>(SCROLL_WATCH, { list, longMs: LONG_TASK_MS });
    await sendXInput(xInputBinary, [
      'wheel',
      String(at.x),
      String(at.y),
      String(WHEEL.clicks),
      'up',
      String(WHEEL.everyMs),
    ]);
    await new Promise((resolve) => setTimeout(resolve, 300));
    return measure<Scrolled>(SCROLL_WATCHED, { list });
  }

  beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), 'brivet-long-channel-bench-'));
    chat = await startHostedChat();
    messagesFile = join(work, 'messages.json');
    template = await seedLongChannelHome(chat.env, MESSAGES, CHANNEL, messagesFile);
  }, 900_000);

  afterAll(async () => {
    await chat?.close();
    template?.remove();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  async function inFloor(): Promise<Launch> {
    const floor = await startPageFloor(floorBinary as string, {
      ...process.env,
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      Malloc: '1',
    });
    try {
      const measure: Measure = (body, args) => floor.measure(body, args);
      const idle = await moment(floor.pid, measure, 'list');
      await floor.measure(OPEN_LIST, { openPath: messagesFile, newest: `row-bench-${MESSAGES - 1}`, list: 'list' });
      const open = await moment(floor.pid, measure, 'list');
      return { idle, open, scroll: await scroll(measure, 'list') };
    } finally {
      await floor.stop();
    }
  }

  async function inApp(binary: string): Promise<Launch> {
    const home = makeHome(chat.env);
    for (const entry of readdirSync(template.root)) {
      if (entry !== 'run') cpSync(join(template.root, entry), join(home.root, entry), { recursive: true });
    }
    let app: App | undefined;
    try {
      app = await startApp(home, [], binary);
      const { driver } = app;
      await driver.manage().setTimeouts({ script: 180_000 });
      const pid = childNamed(app.driverPid as number, 'brivet-e2e');
      if (pid === undefined) throw new Error('the application process was not found');
      await driver.wait(
        async () => driver.executeScript(`return !!document.getElementById('sidebar-conversation-${CHANNEL}')`),
        30_000,
      );
      const measure: Measure = (body, args) => measureInApp(driver, body, args);
      const idle = await moment(pid, measure, 'message-list');
      await measureInApp(driver, OPEN_LIST, {
        click: `sidebar-conversation-${CHANNEL}`,
        newest: `message-bench-${MESSAGES - 1}`,
        list: 'message-list',
      });
      const open = await moment(pid, measure, 'message-list');
      return { idle, open, scroll: await scroll(measure, 'message-list') };
    } finally {
      await app?.stop();
      home.remove();
    }
  }

  it(`measures ${ROUNDS} rounds of launches with a channel of ${MESSAGES.toLocaleString('en')} messages`, async () => {
    const beforeBinary = process.env.BRIVET_BENCH_BEFORE_BINARY;
    const targets: [string, () => Promise<Launch>][] = [];
    if (floorBinary) targets.push(['floor', inFloor]);
    if (beforeBinary) targets.push(['before', () => inApp(beforeBinary)]);
    targets.push(['after', () => inApp(appBinary)]);
    const { runs, loads } = await takeTurns(targets, ROUNDS);
    const rows: { label: string; goal: string; read: (launch: Launch) => number | undefined; digits?: number }[] = [];
    for (const when of ['idle', 'open'] as const) {
      const label = when === 'idle' ? 'idle' : '5,000 open';
      const goal = when === 'idle' ? 'floor + 40' : 'floor + 100';
      for (const kind of ['PSS', 'USS'] as const) {
        const key = kind === 'PSS' ? 'pssMiB' : 'ussMiB';
        rows.push({ label: `${label}: all, ${kind} MiB`, goal, read: (launch) => launch[when].total[key] });
        rows.push({
          label: `${label}: window process, ${kind} MiB`,
          goal: '-',
          read: (launch) => launch[when].main[key],
        });
        rows.push({ label: `${label}: web process, ${kind} MiB`, goal: '-', read: (launch) => launch[when].web[key] });
      }
      rows.push({ label: `${label}: page elements`, goal: '-', read: (launch) => launch[when].elements });
      rows.push({ label: `${label}: list rows drawn`, goal: '-', read: (launch) => launch[when].rows });
      rows.push({ label: `${label}: style rules`, goal: '-', read: (launch) => launch[when].rules });
    }
    rows.push(
      { label: 'scrolling 3 s: tasks over 50 ms', goal: '0', read: (launch) => launch.scroll?.longTasks.length },
      {
        label: 'scrolling 3 s: longest task, ms',
        goal: '<= 50',
        read: (launch) => (launch.scroll ? Math.max(0, ...launch.scroll.longTasks) : undefined),
      },
      {
        label: 'scrolling 3 s: frames per second',
        goal: '-',
        read: (launch) => launch.scroll?.framesPerSecond,
        digits: 1,
      },
      { label: 'scrolling 3 s: pixels scrolled', goal: '-', read: (launch) => launch.scroll?.scrolledPx },
    );
    const median = (values: (number | undefined)[]) => {
      const known = values.filter((value): value is number => value !== undefined).sort((a, b) => a - b);
      return known.length === 0 ? undefined : known[Math.floor(known.length / 2)];
    };
    const names = [...runs.keys()];
    const lines = [
      `long channel beside the fair floor: medians of ${ROUNDS} launches each, taking turns; load averages ${loads
        .map((load) => load.map((value) => value.toFixed(1)).join('/'))
        .join(' -> ')}`,
      `${'figure'.padEnd(40)}${'goal'.padStart(14)}${names.map((name) => name.padStart(10)).join('')}${'vs floor'.padStart(10)}`,
    ];
    for (const { label, goal, read, digits = 0 } of rows) {
      const values = names.map((name) => median(runs.get(name)!.map(read)));
      const floor = names.includes('floor') ? values[names.indexOf('floor')] : undefined;
      const mine = values[names.indexOf('after')];
      const versus =
        floor === undefined || mine === undefined
          ? '-'
          : `${mine - floor >= 0 ? '+' : ''}${(mine - floor).toFixed(digits)}`;
      const cells = values.map((value) => (value === undefined ? '-' : value.toFixed(digits)).padStart(10)).join('');
      lines.push(`${label.padEnd(40)}${goal.padStart(14)}${cells}${versus.padStart(10)}`);
    }
    console.log(lines.map((line) => `long channel| ${line}`).join('\n'));
    console.log(`long channel runs ${JSON.stringify(Object.fromEntries(runs))}`);
  }, 3_600_000);
});

// ---- a paced reply's first and last moments, and the working pulse -----------
// A 97 kB reply paced at 200 B every 20 ms (10 kB/s) into an open channel,
// followed from the send to the reply drawn complete and a second after: the
// longest main-thread task at the send (until the provider's first byte),
// mid-stream and at completion (from the provider's last byte); how soon the
// working row shows; the completion's time over the provider's pace (from the
// send, and from the provider's first byte); and how busy the page's main
// thread is while the reply streams. Then a reply held pending: the processor
// time the window spends on its working pulse, beside the bare WebKitGTK
// floor running one such pulse, and with the window unmapped (hidden). With
// BRIVET_BENCH_BEFORE_BINARY an earlier build takes turns with this one.
const PACED_REPLY = { bytes: 97_000, piece: 200, pauseMs: 20 };
const PULSE_KEYFRAMES = '@keyframes bench-pulse { 50% { opacity: 0.45; } }';

/** Processor time of the processes so far, all threads or the main thread only, in ms. */
function cpuMsOf(pids: number[], mainThreadOnly = false): number {
  let total = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(mainThreadOnly ? `/proc/${pid}/task/${pid}/stat` : `/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      total += ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
    } catch {
      // gone
    }
  }
  return total;
}

/** Samples a processor-time reading every 50 ms until stopped: [epoch ms, cpu ms]. */
function cpuSampler(read: () => number) {
  const samples: [number, number][] = [[Date.now(), read()]];
  const timer = setInterval(() => samples.push([Date.now(), read()]), 50);
  return {
    stop: () => {
      clearInterval(timer);
      samples.push([Date.now(), read()]);
      return samples;
    },
  };
}

/** The processor time spent between two epoch times, read off the samples nearest inside them. */
function cpuBetween(samples: [number, number][], from: number, to: number): number | undefined {
  const inside = samples.filter(([at]) => at >= from && at <= to);
  if (inside.length < 2) return undefined;
  const [firstAt, firstCpu] = inside[0]!;
  const [lastAt, lastCpu] = inside[inside.length - 1]!;
  return lastAt > firstAt ? (lastCpu - firstCpu) / (lastAt - firstAt) : undefined;
}

/**
 * Writes `body` in the composer as a person does, a character at a time, and
 * sends it with Enter; notes when the reply's working row shows, its first
 * text, completion and every gap over 50 ms from the send on.
 */
const FOLLOW_REPLY = `
  const composer = document.getElementById('composer-input');
  const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
  composer.focus();
  for (let end = 1; end <= args.body.length; end += 1) {
    setValue.call(composer, args.body.slice(0, end));
    composer.setSelectionRange(end, end);
    composer.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: args.body[end - 1] }));
    await pause(args.keyMs);
  }
  const earlier = new Set((await window.brivet.conversation(args.conversationId)).messages.map((message) => message.id));
  const gaps = [];
  let last = performance.now();
  let beating = true;
  const heart = new MessageChannel();
  heart.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > 50) gaps.push([Math.round(performance.timeOrigin + last), Math.round(now - last)]);
    last = now;
    if (beating) heart.port2.postMessage(0);
  };
  heart.port2.postMessage(0);
  let rowAt;
  const rowShown = () => [...document.querySelectorAll('article .chat-status--working')].some((label) => label.textContent === 'Thinking…');
  const observer = new MutationObserver(() => {
    if (rowAt !== undefined || !rowShown()) return;
    rowAt = 0;
    observer.disconnect();
    requestAnimationFrame(() => (rowAt = epochNow()));
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  const sentAt = epochNow();
  composer.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true }));
  let sent;
  let textAt;
  for (;;) {
    const state = await window.brivet.conversation(args.conversationId);
    sent ??= state.messages.find((message) => message.body === args.body && !earlier.has(message.id) && message.status !== 'working');
    if (!sent) {
      if (epochNow() - sentAt > 30000) return { sentAt, gaps, status: 'not sent' };
      await pause(20);
      continue;
    }
    const reply = state.messages.find((message) => message.replyToMessageId === sent.id && message.senderId !== sent.senderId);
    const article = reply && document.getElementById('message-' + reply.id);
    if (textAt === undefined && article && (article.querySelector('.markdown-body')?.textContent ?? '').length > 0) textAt = epochNow();
    if (reply && reply.status !== 'working' && article && article.dataset.status === reply.status) {
      await frame();
      const completedAt = epochNow();
      await pause(1000);
      beating = false;
      observer.disconnect();
      return { sentAt, rowAt, textAt, completedAt, gaps, status: reply.status, length: reply.body.length };
    }
    if (epochNow() - sentAt > 120000) return { sentAt, rowAt, textAt, gaps, status: 'timed out' };
    await pause(20);
  }
`;

/** A pending reply's working row: waits for it, then lets it pulse. */
const PENDING_ROW = `
  const sent = await window.brivet.sendMessage(args.conversationId, args.body);
  const deadline = performance.now() + 30000;
  while (![...document.querySelectorAll('article .chat-status--working')].some((label) => label.textContent === 'Thinking…')) {
    if (performance.now() > deadline) return { shown: false };
    await pause(20);
  }
  const running = document.getAnimations().filter((animation) => animation.playState === 'running' && animation.effect?.getTiming().iterations === Infinity);
  return { shown: true, animations: running.length,
           animated: running.map((animation) => (animation.animationName ?? '') + ' ' + (animation.effect?.target?.className ?? '')).join(' | ') };
`;

describe.runIf(process.env.BRIVET_BENCH === '1')('paced reply benchmark', () => {
  const rounds = Number(process.env.BRIVET_BENCH_ROUNDS ?? 3);
  const before = process.env.BRIVET_BENCH_BEFORE_BINARY;
  let chat: HostedChat;
  beforeAll(async () => {
    chat = await startHostedChat();
  });
  afterAll(async () => {
    await chat?.close();
  });

  type Round = Record<string, number | string | undefined>;

  async function pacedRound(app: App, webPid: number): Promise<Round> {
    const text = 'lorem ipsum '.repeat(PACED_REPLY.bytes / 12 + 1).slice(0, PACED_REPLY.bytes);
    chat.answer(
      'openai/gpt-5',
      streamedReply(text, { pieces: PACED_REPLY.bytes / PACED_REPLY.piece, pauseMs: PACED_REPLY.pauseMs }),
    );
    const answered = chat.requests.length;
    const sampler = cpuSampler(() => cpuMsOf([webPid], true));
    const run = await measureInApp<{
      sentAt: number;
      rowAt?: number;
      textAt?: number;
      completedAt?: number;
      gaps: [number, number][];
      status: string;
    }>(app.driver, FOLLOW_REPLY, {
      conversationId: 'channel-general',
      body: '@persephone stream the paced report',
      keyMs: 60,
    });
    const samples = sampler.stop();
    const request = chat.requests[answered];
    const first = request?.answerStartedAt;
    const lastByte = request?.answerEndedAt;
    const longest = (from: number, to: number) =>
      Math.max(0, ...run.gaps.filter(([at, ms]) => at + ms > from && at < to).map(([, ms]) => ms));
    const pace = first && lastByte ? lastByte - first : undefined;
    return {
      status: run.status,
      workingRowMs: run.rowAt ? run.rowAt - run.sentAt : undefined,
      firstTextMs: run.textAt ? run.textAt - run.sentAt : undefined,
      completedMs: run.completedAt ? run.completedAt - run.sentAt : undefined,
      providerFirstByteMs: first ? first - run.sentAt : undefined,
      providerPaceMs: pace,
      longestTaskMs: longest(run.sentAt, Infinity),
      longestAtSendMs: first ? longest(run.sentAt, first) : undefined,
      tasksOver50MsAtSend: first ? run.gaps.filter(([at, ms]) => at + ms > run.sentAt && at < first).length : undefined,
      longestMidStreamMs: first && lastByte ? longest(first, lastByte) : undefined,
      longestAtCompletionMs: lastByte ? longest(lastByte, Infinity) : undefined,
      gapsOver50MsMidStream:
        first && lastByte ? run.gaps.filter(([at]) => at >= first && at < lastByte).length : undefined,
      completionOverPace:
        pace && run.completedAt ? Number(((run.completedAt - run.sentAt) / pace).toFixed(3)) : undefined,
      completionOverPaceFromFirstByte:
        pace && run.completedAt && first ? Number(((run.completedAt - first) / pace).toFixed(3)) : undefined,
      mainThreadBusy: first && lastByte ? Number((cpuBetween(samples, first, lastByte) ?? NaN).toFixed(2)) : undefined,
    };
  }

  /** Cores the whole window (program and web processes) spends over three seconds of a pending reply. */
  async function pulseRound(app: App, appPid: number): Promise<Round> {
    chat.answer('openai/gpt-5', stall());
    const pending = await measureInApp<{ shown: boolean; animations?: number; animated?: string }>(
      app.driver,
      PENDING_ROW,
      {
        conversationId: 'channel-general',
        body: '@persephone hold on',
      },
    );
    await settle(1_000);
    const tree = () => [appPid, ...descendantsOf(appPid)];
    const cores = async () => {
      const start = [Date.now(), cpuMsOf(tree())] as const;
      await settle(3_000);
      return Number(((cpuMsOf(tree()) - start[1]) / (Date.now() - start[0])).toFixed(3));
    };
    const visible = await cores();
    let hidden: number | undefined;
    const window = windowIdOf(appPid);
    if (window !== undefined && xInputBinary) {
      await sendXInput(xInputBinary, ['unmap', window]);
      await settle(1_000);
      hidden = await cores();
      await sendXInput(xInputBinary, ['map', window]);
      await settle(500);
    }
    await app.driver.executeScript(
      'document.querySelector(\'[aria-label="Stop regular Brivet replies in this conversation"]\')?.click()',
    );
    await settle(1_000);
    return {
      pulseRunning: pending.animations,
      pulseAnimated: pending.animated,
      pulseCores: visible,
      pulseCoresHidden: hidden,
    };
  }

  async function launch(binary: string): Promise<Round> {
    const home = makeHome(chat.env);
    seedModelRoutes(home, { openrouter: GPT_5_ROUTE });
    const app = await startApp(home, [], binary);
    try {
      await app.driver.manage().setTimeouts({ script: 180_000 });
      await waitForWorkspaceScope(app);
      const appPid = childNamed(app.driverPid as number, basename(binary)) as number;
      const webPid = webProcessOf(appPid) as number;
      await app.driver.executeScript('document.getElementById("sidebar-conversation-channel-general").click()');
      await settle(2_000);
      const paced = await pacedRound(app, webPid);
      await settle(500);
      return { ...paced, ...(await pulseRound(app, appPid)) };
    } finally {
      await app.stop();
      home.remove();
    }
  }

  async function floorPulse(): Promise<Round> {
    const floor = await startPageFloor(floorBinary as string, { ...process.env });
    try {
      const tree = () => [floor.pid, ...descendantsOf(floor.pid)];
      const cores = async () => {
        const start = [Date.now(), cpuMsOf(tree())] as const;
        await settle(3_000);
        return Number(((cpuMsOf(tree()) - start[1]) / (Date.now() - start[0])).toFixed(3));
      };
      await settle(1_000);
      const idle = await cores();
      await floor.measure(
        `const style = document.createElement('style');
         style.textContent = ${JSON.stringify(PULSE_KEYFRAMES)};
         document.head.append(style);
         const label = document.createElement('span');
         label.textContent = 'Thinking…';
         label.style.cssText = 'font-size: 0.875rem; animation: bench-pulse 1.6s ease-in-out infinite';
         document.body.append(label);
         return true;`,
      );
      await settle(1_000);
      return { floorIdleCores: idle, floorOnePulseCores: await cores() };
    } finally {
      await floor.stop();
    }
  }

  it(`measures ${rounds} rounds of a paced reply and a pending one`, async () => {
    const targets: [string, string][] = [
      ...(before ? [['before', before] as [string, string]] : []),
      ['after', appBinary],
    ];
    const runs: Record<string, Round[]> = { floor: [] };
    for (let round = 0; round < rounds; round += 1) {
      if (floorBinary) runs.floor!.push(await floorPulse());
      for (let turn = 0; turn < targets.length; turn += 1) {
        const [name, binary] = targets[(round + turn) % targets.length]!;
        (runs[name] ??= []).push(await launch(binary));
      }
    }
    const medians = Object.fromEntries(
      Object.entries(runs).map(([name, list]) => {
        const keys = [...new Set(list.flatMap((entry) => Object.keys(entry)))];
        return [name, Object.fromEntries(keys.map((key) => [key, medianOf(list.map((entry) => entry[key]))]))];
      }),
    );
    console.log(
      'streaming benchmark',
      JSON.stringify({ run: 'paced reply (medians)', loadAverages: loadAverages(), ...medians }),
    );
    console.log('streaming benchmark', JSON.stringify({ run: 'paced reply (each round)', ...runs }));
  }, 1_800_000);
});

function medianOf(values: (number | string | undefined)[]): number | string | undefined {
  const numbers = values.filter((value): value is number => typeof value === 'number' && Number.isFinite(value));
  if (numbers.length === 0) return values.find((value) => value !== undefined);
  numbers.sort((a, b) => a - b);
  return numbers[Math.floor(numbers.length / 2)];
}

const settle = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** The X window of the application's process (its _NET_WM_PID), as xwininfo names it. */
function windowIdOf(pid: number): string | undefined {
  let tree: string;
  try {
    tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  } catch {
    return undefined;
  }
  for (const id of tree.match(/^\s+(0x[0-9a-f]+)/gm) ?? []) {
    try {
      const owner = execFileSync('xprop', ['-id', id.trim(), '_NET_WM_PID'], { encoding: 'utf8' });
      if (owner.includes(`= ${pid}`)) return id.trim();
    } catch {
      // a window gone meanwhile
    }
  }
  return undefined;
}
