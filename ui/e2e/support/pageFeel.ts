// What a person feels of the page, measured the same way in the application's
// window (through the WebDriver) and in the bare WebKitGTK floor (driven
// through its standard input, bench/bridge_floor/page_work.cpp): each
// measure is the body of an async function of `args` run inside the page.
// The page's own heartbeat (a message posted to itself, again and again)
// notes the longest stretch its main thread was busy.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import type { WebDriver } from 'selenium-webdriver';
import { GPT_5_ROUTE, makeHome, seedModelRoutes, startApp, type Home } from '../harness';
import { loadAverages } from '../processes';
import { waitForWorkspaceScope } from '../workspaceScope';

const HELPERS = `
  const heartbeat = () => {
    let longest = 0;
    let last = performance.now();
    let beating = true;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (beating) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
    return () => {
      beating = false;
      return Math.round(Math.max(longest, performance.now() - last));
    };
  };
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const epochNow = () => performance.timeOrigin + performance.now();
  const shownIn = (element, box) => {
    const row = element.getBoundingClientRect();
    const view = box.getBoundingClientRect();
    return row.height > 0 && row.bottom > view.top && row.top < view.bottom;
  };
`;

/**
 * The page's start: its navigation and paint entries, and when `readyMark` (or
 * the load event) came. A page loaded as about:blank, as the floor's is, has no
 * navigation entry; its load event is read from the older timing record.
 */
export const START = `
  const deadline = performance.now() + 30000;
  const loaded = () => performance.getEntriesByType('navigation')[0]?.loadEventEnd
    || (performance.timing.loadEventEnd ? performance.timing.loadEventEnd - performance.timeOrigin : undefined);
  const ready = () => args.readyMark ? performance.getEntriesByName(args.readyMark)[0]?.startTime : loaded() || undefined;
  while (!ready() && performance.now() < deadline) await pause(20);
  const navigation = performance.getEntriesByType('navigation')[0];
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  return { timeOrigin: performance.timeOrigin, domInteractive: navigation?.domInteractive, readyAt: ready(),
           firstContentfulPaint: paint?.startTime };
`;

/**
 * Opens a list of messages and waits for its newest row to be on screen:
 * by clicking `click`, or in the floor through floorPage.open(openPath).
 */
export const OPEN_LIST = `
  const stop = heartbeat();
  const start = performance.now();
  if (args.click) document.getElementById(args.click).click();
  else void window.floorPage.open(args.openPath);
  let presentMs;
  for (;;) {
    await frame();
    const row = document.getElementById(args.newest);
    const box = document.getElementById(args.list);
    if (row && presentMs === undefined) presentMs = Math.round(performance.now() - start);
    if (row && box && shownIn(row, box)) break;
    if (performance.now() - start > 30000) return { openMs: null, presentMs, longestTaskMs: stop() };
  }
  await frame();
  const openMs = Math.round(performance.now() - start);
  await pause(300);
  return { openMs, presentMs, longestTaskMs: stop() };
`;

/** Before real wheel input: where the list is, and a frame counter and heartbeat left running. */
export const SCROLL_START = `
  const box = document.getElementById(args.list);
  const rect = box.getBoundingClientRect();
  const state = { frames: 0, running: true, startTop: box.scrollTop, start: performance.now(), stop: heartbeat() };
  const count = () => { if (!state.running) return; state.frames += 1; requestAnimationFrame(count); };
  requestAnimationFrame(count);
  window.__pageFeelScroll = state;
  return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
`;

export const SCROLL_END = `
  const state = window.__pageFeelScroll;
  state.running = false;
  const ms = performance.now() - state.start;
  const box = document.getElementById(args.list);
  return { framesPerSecond: Number((state.frames / (ms / 1000)).toFixed(1)), longestTaskMs: state.stop(),
           scrolledPx: Math.round(state.startTop - box.scrollTop), ms: Math.round(ms) };
`;

/** Before real key presses: the text box focused, and the frame after each input noted. */
export const TYPE_START = `
  const input = document.getElementById(args.input);
  input.focus();
  const state = { painted: [] };
  input.addEventListener('input', () => requestAnimationFrame(() => state.painted.push(epochNow())));
  window.__pageFeelTyping = state;
  await frame();
  return document.activeElement === input;
`;

export const TYPE_END = `
  await pause(300);
  return window.__pageFeelTyping.painted;
`;

/** The floor's stream of text: BYTES in PIECE-byte pieces every PAUSE ms. */
export const FLOOR_STREAM = `
  const stop = heartbeat();
  const start = performance.now();
  const length = await window.floorPage.stream(args.bytes, args.piece, args.pauseMs);
  await frame();
  const wallMs = Math.round(performance.now() - start);
  await pause(1000);
  return { wallMs, longestTaskMs: stop(), length };
`;

/**
 * A Brivet's streamed reply in the window: sent as the owner, followed until
 * the reply is drawn complete, then a second more for its settling work.
 */
export const APP_STREAM = `
  const stop = heartbeat();
  const start = performance.now();
  const sent = await window.brivet.sendMessage(args.conversationId, args.body);
  for (;;) {
    const state = await window.brivet.conversation(args.conversationId);
    const reply = state.messages.find((message) => message.replyToMessageId === sent.id && message.senderId !== sent.senderId);
    const article = reply && document.getElementById('message-' + reply.id);
    if (reply && reply.status !== 'working' && article && article.dataset.status === reply.status) {
      await frame();
      const wallMs = Math.round(performance.now() - start);
      await pause(1000);
      return { wallMs, longestTaskMs: stop(), status: reply.status, length: reply.body.length };
    }
    if (performance.now() - start > 120000) return { wallMs: null, longestTaskMs: stop() };
    await pause(50);
  }
`;

/**
 * Admission from the page as a reply makes it: a reserve and its settlement
 * for a Brivet whose ledger already holds `entries` reservations; the median
 * of `rounds`.
 */
export const ADMISSION = `
  const host = window.__brivetHost;
  const stored = JSON.parse(localStorage.getItem('brivet.workspace.local.v1'));
  const scope = { workspaceId: stored.state.workspace.id, userId: stored.state.me.id, apiOrigin: stored.apiOrigin };
  const round = async (requestId) => {
    await host.invoke('brivet_usage_reserve', { scope, brivetId: args.brivetId, policy: {},
      request: { requestId, action: 'model', target: 'gpt-5', inputTokens: 100, eventType: null, channelId: null,
                 conversationKind: null, event: null } });
    await host.invoke('brivet_usage_settle', { permit: { scope, brivetId: args.brivetId, requestId }, tokens: 10 });
  };
  const run = crypto.randomUUID();
  for (let index = 0; index < args.entries; index += 1) await round('bench-seed-' + run + '-' + index);
  const samples = [];
  for (let index = 0; index < args.rounds; index += 1) {
    const start = performance.now();
    await round('bench-' + run + '-' + index);
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  return Number(samples[samples.length >> 1].toFixed(2));
`;

function wrapped(body: string): string {
  return `(async (args) => { ${HELPERS} ${body} })`;
}

export interface Measured<T> {
  value?: T;
  error?: string;
}

function unwrap<T>(result: Measured<T>, what: string): T {
  if (result.error !== undefined) throw new Error(`${what}: ${result.error}`);
  return result.value as T;
}

/** Runs a measure in the application's window. */
export async function measureInApp<T>(driver: WebDriver, body: string, args: unknown = {}): Promise<T> {
  const result = await driver.executeAsyncScript<Measured<T>>(
    `const done = arguments[arguments.length - 1];
     ${wrapped(body)}(arguments[0]).then((value) => done({ value }), (error) => done({ error: String(error?.message ?? error) }));`,
    args,
  );
  return unwrap(result, 'in the window');
}

export interface PageFloor {
  pid: number;
  measure<T>(body: string, args?: unknown): Promise<T>;
  stop(): Promise<void>;
}

/**
 * The floor painting and allocating as the application does where the machine
 * has no GPU render node: the fair floor to read the application against there.
 */
export const FAIR_FLOOR_ENV = {
  WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
  WEBKIT_DISABLE_COMPOSITING_MODE: '1',
  Malloc: '1',
};

/** Starts `bridge_floor page` and waits for its page to load. */
export async function startPageFloor(binary: string, env: NodeJS.ProcessEnv): Promise<PageFloor> {
  const child = spawn(binary, ['page'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines: string[] = [];
  const waiting: ((line: string) => void)[] = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const next = waiting.shift();
    if (next) next(line);
    else lines.push(line);
  });
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  const nextLine = (timeoutMs: number) =>
    new Promise<string>((resolve, reject) => {
      const queued = lines.shift();
      if (queued !== undefined) return resolve(queued);
      const timer = setTimeout(() => reject(new Error('the floor did not answer')), timeoutMs);
      waiting.push((line) => {
        clearTimeout(timer);
        resolve(line);
      });
    });
  const first = await nextLine(30_000);
  if (first !== 'ready') throw new Error(`the floor said ${first}`);
  return {
    pid: child.pid as number,
    async measure<T>(body: string, args: unknown = {}) {
      const report = 'window.webkit.messageHandlers.report.postMessage';
      const script = `${wrapped(body)}(${JSON.stringify(args)}).then((value) => ${report}(JSON.stringify({ value })), (error) => ${report}(JSON.stringify({ error: String(error?.message ?? error) })))`;
      child.stdin.write(`${JSON.stringify(script)}\n`);
      return unwrap(JSON.parse(await nextLine(180_000)) as Measured<T>, 'in the floor');
    },
    async stop() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
      await exited;
      clearTimeout(timer);
    },
  };
}

/** Real wheel clicks or key presses through the X server (bench/x_input); the times each was sent. */
export function sendXInput(binary: string, args: string[]): Promise<number[]> {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('exit', (code) =>
      code === 0
        ? resolve((JSON.parse(out) as { sentAt: number[] }).sentAt)
        : reject(new Error(`x_input exited ${code}`)),
    );
  });
}

/**
 * Stores the bodies as one channel's messages, the owner's and Persephone's
 * in turn a second apart, through the journal command the page itself uses.
 * Throws unless every one was stored.
 */
export async function seedChannelBodies(
  driver: WebDriver,
  scope: { workspaceId: string; userId: string; apiOrigin: string },
  bodies: string[],
  conversationId: string,
): Promise<void> {
  const seeded = await driver.executeAsyncScript<number | string>(
    `const [scope, bodies, conversationId, start, done] = arguments;
     (async () => {
       for (let index = 0; index < bodies.length; index += 1) {
         const fromBrivet = index % 2 === 1;
         const message = { id: 'bench-' + index, conversationId, body: bodies[index],
           senderId: fromBrivet ? 'brivet-persephone' : scope.userId,
           createdAt: new Date(start + index * 1000).toISOString(),
           status: fromBrivet ? 'complete' : 'sent', role: fromBrivet ? 'assistant' : 'user' };
         const event = { version: 1, eventId: crypto.randomUUID(), threadId: conversationId,
           occurredAt: message.createdAt, kind: 'message.upsert', message };
         await window.__brivetHost.invoke('chat_history_append', { scope, event });
       }
       return bodies.length;
     })().then(done, (error) => done(String(error)));`,
    scope,
    bodies,
    conversationId,
    Date.parse('2026-01-05T08:00:00.000Z'),
  );
  if (seeded !== bodies.length) throw new Error(`seeding failed: ${String(seeded)}`);
}

// A long channel's messages: the kinds of Markdown a channel holds, in turn.
const LONG_CHANNEL_BODIES = [
  'Short update on **the launch**: all green.',
  'Checklist:\n\n- [x] copy\n- [ ] screenshots\n- [ ] release notes',
  'Here is the snippet:\n\n```ts\nexport const ready = (n: number) => n > 3;\n```',
  '| Area | Owner |\n|---|---|\n| Web | Ana |\n| Mobile | Bo |',
  'A longer paragraph that wraps over several lines in the window, with a [link](https://example.com/notes) and some *emphasis* so the row is taller than the others.',
];

/**
 * A home to copy for each launch: models routed to the hosted stand-in named
 * by `env`, and `count` messages stored in `conversationId` (ids
 * "bench-<index>"). The same bodies go to `messagesFile` as the floor's list reads them.
 */
export async function seedLongChannelHome(
  env: NodeJS.ProcessEnv,
  count: number,
  conversationId: string,
  messagesFile: string,
): Promise<Home> {
  const bodies = Array.from(
    { length: count },
    (_, index) => `#${index} ${LONG_CHANNEL_BODIES[index % LONG_CHANNEL_BODIES.length]}`,
  );
  const template = makeHome(env);
  seedModelRoutes(template, { openrouter: GPT_5_ROUTE });
  const app = await startApp(template);
  try {
    await app.driver.manage().setTimeouts({ script: 600_000 });
    await seedChannelBodies(app.driver, await waitForWorkspaceScope(app), bodies, conversationId);
  } finally {
    await app.stop();
  }
  writeFileSync(messagesFile, JSON.stringify(bodies.map((body, index) => ({ id: `bench-${index}`, body }))));
  return template;
}

/**
 * Runs every target once a round, each round starting with the next of them
 * so none is always first after a pause: each target's results in round
 * order, and the load averages before the first round and after each.
 */
export async function takeTurns<T>(
  targets: readonly (readonly [string, () => Promise<T>])[],
  rounds: number,
): Promise<{ runs: Map<string, T[]>; loads: number[][] }> {
  const runs = new Map<string, T[]>(targets.map(([name]) => [name, []]));
  const loads = [loadAverages()];
  for (let round = 0; round < rounds; round += 1) {
    for (let turn = 0; turn < targets.length; turn += 1) {
      const [name, run] = targets[(round + turn) % targets.length]!;
      runs.get(name)!.push(await run());
    }
    loads.push(loadAverages());
  }
  return { runs, loads };
}
