// The speed a person feels in the window, printed beside its goal and the
// bare WebKitGTK floor doing the same page work (bench/bridge_floor page),
// run as it comes and as the fair floor (FAIR_FLOOR_ENV),
// and, when BRIVET_BENCH_BEFORE_BINARY names an earlier build, beside that
// build too: launches of the floor, the earlier build and this one take
// turns, round after round, so a change in the machine's load falls on all
// three alike. Figures are medians over the rounds. Run by scripts/bench.sh
// with BRIVET_BENCH=1; nothing here is asserted.
//
// Each turn of the application starts twice from a copy of one prepared home
// (the seeded workspace with a channel of 5,000 saved messages): once by
// itself, as a person and the floor start, for the start figures; then under
// the WebDriver, which does, in this order: start-up to the shell, idle
// memory, the first open of the long channel, memory with it open, scrolling
// it and typing in it with real X input (bench/x_input), opening it again,
// then a paced and a burst reply streamed into #general.
import { spawn } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { appBinary, makeHome, startApp, type App, type Home } from './harness';
import { childNamed, descendantsOf, memoryOf, processStartEpochMs, webProcessOf } from './processes';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import {
  ADMISSION,
  APP_STREAM,
  FAIR_FLOOR_ENV,
  FLOOR_STREAM,
  measureInApp,
  seedLongChannelHome,
  OPEN_LIST,
  SCROLL_END,
  SCROLL_START,
  sendXInput,
  START,
  startPageFloor,
  takeTurns,
  TYPE_END,
  TYPE_START,
  type PageFloor,
} from './support/pageFeel';

const floorBinary = process.env.BRIVET_BENCH_FLOOR;
const xInputBinary = process.env.BRIVET_BENCH_X_INPUT;
const beforeBinary = process.env.BRIVET_BENCH_BEFORE_BINARY;
const ROUNDS = Number(process.env.BRIVET_BENCH_ROUNDS ?? 3);
// BRIVET_BENCH_START_ONLY=1: each launch stops after start-up, memory and the first open.
const startOnly = process.env.BRIVET_BENCH_START_ONLY === '1';
const MESSAGES = 5_000;
const LONG_CHANNEL = 'channel-product';
const PACED = { bytes: 97_000, piece: 200, pauseMs: 20 };
const BURST = { bytes: 2 * 1024 * 1024, pieces: 1_000 };
const WHEEL_CLICKS = 40;
const TYPED = 'the quick brown fox jumps';

interface Launch {
  firstContentfulPaintMs?: number;
  readyMs?: number;
  shownMs?: number;
  startCpuMs?: number;
  driverFirstContentfulPaintMs?: number;
  driverReadyMs?: number;
  idlePssMiB?: number;
  idleMainPssMiB?: number;
  idleWebPssMiB?: number;
  openMs?: number | null;
  openLongestTaskMs?: number;
  openPssMiB?: number;
  openMainPssMiB?: number;
  openWebPssMiB?: number;
  scrollFps?: number;
  scrollLongestTaskMs?: number;
  scrolledPx?: number;
  keyToPixelsMs?: number;
  reopenMs?: number | null;
  reopenLongestTaskMs?: number;
  pacedLongestTaskMs?: number;
  pacedPaceRatio?: number;
  burstLongestTaskMs?: number;
  burstWallMs?: number;
  admissionMs?: number;
}

type Target = { name: 'floor' | 'fair floor' } | { name: 'before' | 'after'; binary: string };

/** The main thread's processor time of a process so far, in milliseconds. */
function mainThreadCpuMs(pid: number): number | undefined {
  try {
    const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
  } catch {
    return undefined;
  }
}

const pssOf = (pid: number) => Math.round(memoryOf([pid, ...descendantsOf(pid)]).pssMiB);

/** The whole tree's memory, and apart from it the program's own process and its web process. */
function takeMemory(launch: Launch, pid: number, when: 'idle' | 'open') {
  const web = webProcessOf(pid);
  launch[`${when}PssMiB`] = pssOf(pid);
  launch[`${when}MainPssMiB`] = Math.round(memoryOf([pid]).pssMiB);
  if (web !== undefined) launch[`${when}WebPssMiB`] = Math.round(memoryOf([web]).pssMiB);
}
const settle = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values: number[]) => {
  const sorted = values.filter((value) => Number.isFinite(value)).sort((a, b) => a - b);
  return sorted.length === 0 ? undefined : sorted[Math.floor(sorted.length / 2)];
};
const fastest = (values: number[]) => {
  const finite = values.filter((value) => Number.isFinite(value));
  return finite.length === 0 ? undefined : Math.min(...finite);
};

/** Key to pixels: each key's send time against the frame after its input, paired in order. */
function keyToPixels(sentAt: number[], painted: number[]): number | undefined {
  if (painted.length !== sentAt.length) return undefined;
  return median(sentAt.map((sent, index) => painted[index]! - sent));
}

describe.runIf(process.env.BRIVET_BENCH === '1')('page benchmark', () => {
  let chat: HostedChat;
  let template: Home;
  let messagesFile: string;
  const work = mkdtempSync(join(tmpdir(), 'brivet-page-bench-'));

  beforeAll(async () => {
    chat = await startHostedChat();
    messagesFile = join(work, 'messages.json');
    template = await seedLongChannelHome(chat.env, MESSAGES, LONG_CHANNEL, messagesFile);
  }, 900_000);

  afterAll(async () => {
    await chat?.close();
    template?.remove();
    rmSync(work, { recursive: true, force: true });
  });

  /** A home holding a copy of the prepared one (its run-time directory stays its own). */
  function copyOfTemplate(): Home {
    const home = makeHome(chat.env);
    for (const entry of readdirSync(template.root)) {
      if (entry !== 'run') cpSync(join(template.root, entry), join(home.root, entry), { recursive: true });
    }
    return home;
  }

  /** Wheel clicks upward over the list, and the key presses, through the X server. */
  async function scrollAndType(
    measure: <T>(body: string, args?: unknown) => Promise<T>,
    list: string,
    input: string,
    launch: Launch,
  ) {
    if (!xInputBinary) return;
    const at = await measure<{ x: number; y: number }>(SCROLL_START, { list });
    await sendXInput(xInputBinary, ['wheel', String(at.x), String(at.y), String(WHEEL_CLICKS), 'up', '25']);
    await settle(300);
    const scroll = await measure<{ framesPerSecond: number; longestTaskMs: number; scrolledPx: number }>(SCROLL_END, {
      list,
    });
    launch.scrollFps = scroll.framesPerSecond;
    launch.scrollLongestTaskMs = scroll.longestTaskMs;
    launch.scrolledPx = scroll.scrolledPx;
    if (!(await measure<boolean>(TYPE_START, { input }))) return;
    const sentAt = await sendXInput(xInputBinary, ['type', TYPED, '120']);
    launch.keyToPixelsMs = keyToPixels(sentAt, await measure<number[]>(TYPE_END));
  }

  /** First contentful paint, ready and the conversation shown, from the process's start, out of the page's start marks. */
  function startFigures(startedAt: number, start: Record<string, number | null | undefined>) {
    const origin = start.timeOrigin as number;
    const since = (mark: number | null | undefined) =>
      mark == null ? undefined : Math.round(origin + mark - startedAt);
    return {
      firstContentfulPaintMs: since(start.firstContentfulPaint),
      readyMs: since(start.readyAt),
      shownMs: since(start.shownAt),
    };
  }

  /**
   * Start-up as a person launches the window, and as the floor is launched:
   * without a WebDriver, whose session set-up adds a wait of its own to most
   * starts. The build writes its page's start marks to BRIVET_E2E_START_REPORT;
   * an earlier build that does not gives no figures.
   */
  async function launchDirectly(binary: string): Promise<Launch> {
    const home = copyOfTemplate();
    const report = join(home.root, 'start.json');
    const app = spawn(binary, [], { env: { ...home.env, BRIVET_E2E_START_REPORT: report }, stdio: 'ignore' });
    const exited = new Promise((resolve) => app.once('exit', resolve));
    try {
      const startedAt = processStartEpochMs(app.pid as number);
      const deadline = Date.now() + 20_000;
      while (!existsSync(report) && app.exitCode === null && Date.now() < deadline) await settle(20);
      if (!existsSync(report)) return {};
      const launch: Launch = startFigures(startedAt, JSON.parse(readFileSync(report, 'utf8')));
      const web = webProcessOf(app.pid as number);
      launch.startCpuMs = web === undefined ? undefined : mainThreadCpuMs(web);
      return launch;
    } finally {
      app.kill('SIGTERM');
      const timer = setTimeout(() => app.kill('SIGKILL'), 5_000);
      await exited;
      clearTimeout(timer);
      home.remove();
    }
  }

  async function launchFloor(fair: boolean): Promise<Launch> {
    const launch: Launch = {};
    const env = fair ? { ...process.env, ...FAIR_FLOOR_ENV } : { ...process.env };
    const floor: PageFloor = await startPageFloor(floorBinary as string, env);
    try {
      const startedAt = processStartEpochMs(floor.pid);
      Object.assign(launch, startFigures(startedAt, await floor.measure(START, {})));
      // The floor's page is whole once loaded: its load stands for both ready and shown.
      launch.shownMs = launch.readyMs;
      const web = webProcessOf(floor.pid);
      launch.startCpuMs = web === undefined ? undefined : mainThreadCpuMs(web);
      await settle(2_000);
      takeMemory(launch, floor.pid, 'idle');
      const open = await floor.measure<{ openMs: number | null; longestTaskMs: number }>(OPEN_LIST, {
        openPath: messagesFile,
        newest: `row-bench-${MESSAGES - 1}`,
        list: 'list',
      });
      launch.openMs = open.openMs;
      launch.openLongestTaskMs = open.longestTaskMs;
      await settle(2_000);
      takeMemory(launch, floor.pid, 'open');
      if (startOnly) return launch;
      await scrollAndType((body, args) => floor.measure(body, args), 'list', 'typing', launch);
      const paced = await floor.measure<{ wallMs: number; longestTaskMs: number }>(FLOOR_STREAM, PACED);
      launch.pacedLongestTaskMs = paced.longestTaskMs;
      launch.pacedPaceRatio = paced.wallMs / ((PACED.bytes / PACED.piece) * PACED.pauseMs);
      const burst = await floor.measure<{ wallMs: number; longestTaskMs: number }>(FLOOR_STREAM, {
        bytes: BURST.bytes,
        piece: 32_768,
        pauseMs: 0,
      });
      launch.burstLongestTaskMs = burst.longestTaskMs;
      launch.burstWallMs = burst.wallMs;
    } finally {
      await floor.stop();
    }
    return launch;
  }

  async function launchApp(binary: string): Promise<Launch> {
    const launch: Launch = await launchDirectly(binary);
    const home = copyOfTemplate();
    let app: App | undefined;
    try {
      app = await startApp(home, [], binary);
      const { driver } = app;
      await driver.manage().setTimeouts({ script: 180_000 });
      const appPid = childNamed(app.driverPid as number, 'brivet-e2e');
      if (appPid === undefined) throw new Error('the application process was not found');
      const startedAt = processStartEpochMs(appPid);
      const underDriver = startFigures(
        startedAt,
        await measureInApp(driver, START, { readyMark: 'brivet:shell-ready' }),
      );
      launch.driverFirstContentfulPaintMs = underDriver.firstContentfulPaintMs;
      launch.driverReadyMs = underDriver.readyMs;
      await driver.wait(
        async () => driver.executeScript(`return !!document.getElementById('sidebar-conversation-${LONG_CHANNEL}')`),
        30_000,
      );
      await settle(2_000);
      takeMemory(launch, appPid, 'idle');
      launch.admissionMs = await measureInApp<number>(driver, ADMISSION, {
        brivetId: 'brivet-hermes',
        entries: 100,
        rounds: 30,
      });
      const openArgs = {
        click: `sidebar-conversation-${LONG_CHANNEL}`,
        newest: `message-bench-${MESSAGES - 1}`,
        list: 'message-list',
      };
      const open = await measureInApp<{ openMs: number | null; longestTaskMs: number }>(driver, OPEN_LIST, openArgs);
      launch.openMs = open.openMs;
      launch.openLongestTaskMs = open.longestTaskMs;
      await settle(2_000);
      takeMemory(launch, appPid, 'open');
      if (startOnly) return launch;
      await scrollAndType((body, args) => measureInApp(driver, body, args), 'message-list', 'composer-input', launch);

      await driver.executeScript('document.getElementById("sidebar-conversation-channel-general").click()');
      await driver.wait(
        async () =>
          driver.executeScript(
            'return !document.getElementById("message-bench-0") && !!document.getElementById("composer-input")',
          ),
        20_000,
      );
      await settle(1_000);
      const reopen = await measureInApp<{ openMs: number | null; longestTaskMs: number }>(driver, OPEN_LIST, openArgs);
      launch.reopenMs = reopen.openMs;
      launch.reopenLongestTaskMs = reopen.longestTaskMs;

      await driver.executeScript('document.getElementById("sidebar-conversation-channel-general").click()');
      await settle(1_000);
      const text = (bytes: number) => 'lorem ipsum '.repeat(bytes / 12 + 1).slice(0, bytes);
      chat.answer(
        'openai/gpt-5',
        streamedReply(text(PACED.bytes), { pieces: PACED.bytes / PACED.piece, pauseMs: PACED.pauseMs }),
      );
      const answered = chat.requests.length;
      const paced = await measureInApp<{ wallMs: number | null; longestTaskMs: number }>(driver, APP_STREAM, {
        conversationId: 'channel-general',
        body: '@persephone stream the paced report',
      });
      const request = chat.requests[answered];
      launch.pacedLongestTaskMs = paced.longestTaskMs;
      if (paced.wallMs !== null && request?.answerStartedAt && request.answerEndedAt)
        launch.pacedPaceRatio = paced.wallMs / (request.answerEndedAt - request.answerStartedAt);
      chat.answer('openai/gpt-5', streamedReply(text(BURST.bytes), { pieces: BURST.pieces }));
      const burst = await measureInApp<{ wallMs: number | null; longestTaskMs: number }>(driver, APP_STREAM, {
        conversationId: 'channel-general',
        body: '@persephone stream the long report',
      });
      launch.burstLongestTaskMs = burst.longestTaskMs;
      launch.burstWallMs = burst.wallMs ?? undefined;
    } finally {
      await app?.stop();
      home.remove();
    }
    return launch;
  }

  it(`measures ${ROUNDS} rounds of launches, taking turns`, async () => {
    // BRIVET_BENCH_TARGETS (for example "floor,after") keeps only those.
    const only = process.env.BRIVET_BENCH_TARGETS?.split(',');
    const targets = (
      [
        ...(floorBinary ? [{ name: 'floor' } as const, { name: 'fair floor' } as const] : []),
        ...(beforeBinary ? [{ name: 'before', binary: beforeBinary } as const] : []),
        { name: 'after', binary: appBinary },
      ] satisfies Target[]
    ).filter((target) => !only || only.includes(target.name));
    const { runs, loads } = await takeTurns(
      targets.map(
        (target) =>
          [
            target.name,
            () =>
              target.name === 'floor' || target.name === 'fair floor'
                ? launchFloor(target.name === 'fair floor')
                : launchApp(target.binary),
          ] as const,
      ),
      ROUNDS,
    );
    report(runs, loads);
  }, 3_600_000);
});

interface Row {
  label: string;
  key: keyof Launch;
  goal: string;
  /** How this build's figure reads against the floor's, for the last column. */
  against?: 'ratio' | 'difference';
  digits?: number;
  /** The launches' median, or the fastest launch's figure. */
  of?: 'median' | 'fastest';
}

const ROWS: Row[] = [
  { label: 'open 5,000: newest row painted, ms', key: 'openMs', goal: '<= 500', against: 'ratio' },
  { label: 'open 5,000: longest task, ms', key: 'openLongestTaskMs', goal: '<= 200', against: 'ratio' },
  { label: 're-open 5,000: newest row painted, ms', key: 'reopenMs', goal: '-' },
  { label: 're-open 5,000: longest task, ms', key: 'reopenLongestTaskMs', goal: '-' },
  { label: 'paced reply: longest task, ms', key: 'pacedLongestTaskMs', goal: '<= 50', against: 'ratio' },
  { label: 'paced reply: time / stand-in pace', key: 'pacedPaceRatio', goal: '<= 1.10', against: 'ratio', digits: 2 },
  { label: '2 MiB burst: longest task, ms', key: 'burstLongestTaskMs', goal: '<= 50', against: 'ratio' },
  { label: '2 MiB burst: until drawn, ms', key: 'burstWallMs', goal: '-', against: 'ratio' },
  { label: 'memory idle, PSS MiB', key: 'idlePssMiB', goal: 'floor + 40', against: 'difference' },
  { label: 'memory 5,000 open, PSS MiB', key: 'openPssMiB', goal: 'floor + 100', against: 'difference' },
  { label: '  idle: the program, PSS MiB', key: 'idleMainPssMiB', goal: '-', against: 'difference' },
  { label: '  idle: its web process, PSS MiB', key: 'idleWebPssMiB', goal: '-', against: 'difference' },
  { label: '  5,000 open: the program, PSS MiB', key: 'openMainPssMiB', goal: '-', against: 'difference' },
  { label: '  5,000 open: its web process, PSS MiB', key: 'openWebPssMiB', goal: '-', against: 'difference' },
  {
    label: 'start: first contentful paint, ms',
    key: 'firstContentfulPaintMs',
    goal: '<= 1.3x floor',
    against: 'ratio',
  },
  // WebKit's own start sometimes waits about half a second before the page
  // begins, in runs of launches and the floor's too: the fastest launches
  // compare the two without that wait.
  {
    label: '  fastest launch: first contentful paint, ms',
    key: 'firstContentfulPaintMs',
    goal: '-',
    against: 'ratio',
    of: 'fastest',
  },
  { label: 'start: shell ready (floor: load), ms', key: 'readyMs', goal: '-', against: 'ratio' },
  { label: 'start: conversation shown (floor: load), ms', key: 'shownMs', goal: '-', against: 'ratio' },
  { label: 'start: page main-thread CPU, ms', key: 'startCpuMs', goal: '-', against: 'ratio' },
  { label: '  launched by the WebDriver: first contentful paint, ms', key: 'driverFirstContentfulPaintMs', goal: '-' },
  { label: '  launched by the WebDriver: shell ready, ms', key: 'driverReadyMs', goal: '-' },
  { label: 'scrolling 5,000: frames per second', key: 'scrollFps', goal: '>= 0.8x floor', against: 'ratio', digits: 1 },
  { label: 'scrolling 5,000: longest task, ms', key: 'scrollLongestTaskMs', goal: '<= 50', against: 'ratio' },
  { label: 'scrolling 5,000: pixels scrolled', key: 'scrolledPx', goal: '-' },
  { label: 'typing: key to pixels, ms', key: 'keyToPixelsMs', goal: '<= floor', against: 'ratio' },
  { label: 'admission from the page (100 entries), ms', key: 'admissionMs', goal: '<= 3', digits: 1 },
];

function report(runs: Map<string, Launch[]>, loads: number[][]) {
  const names = [...runs.keys()];
  const cell = (value: number | undefined, digits = 0) => (value === undefined ? '-' : value.toFixed(digits));
  // This build against each floor: the floor as it comes and the fair floor.
  const floors = ['floor', 'fair floor'].filter((name) => names.includes(name));
  const lines = [
    `page figures: medians of ${ROUNDS} launches each, taking turns; load averages ${loads
      .map((load) => load.map((value) => value.toFixed(1)).join('/'))
      .join(' -> ')}`,
    `${'figure'.padEnd(40)}${'goal'.padStart(16)}${names.map((name) => name.padStart(12)).join('')}${floors.map((name) => `vs ${name}`.padStart(15)).join('')}`,
  ];
  for (const row of ROWS) {
    const summary = row.of === 'fastest' ? fastest : median;
    const figures = names.map((name) => summary((runs.get(name) ?? []).map((launch) => launch[row.key] ?? NaN)));
    const mine = figures[names.indexOf('after')];
    const versus = floors.map((name) => {
      const floor = figures[names.indexOf(name)];
      if (!row.against || floor === undefined || mine === undefined || floor === 0) return '-';
      return row.against === 'ratio'
        ? `${(mine / floor).toFixed(2)}x`
        : `${mine - floor > 0 ? '+' : ''}${Math.round(mine - floor)}`;
    });
    lines.push(
      `${row.label.padEnd(40)}${row.goal.padStart(16)}${figures.map((value) => cell(value, row.digits).padStart(12)).join('')}${versus.map((value) => value.padStart(15)).join('')}`,
    );
  }
  console.log(lines.map((line) => `page| ${line}`).join('\n'));
  console.log(`page| runs ${JSON.stringify(Object.fromEntries(runs))}`);
}
