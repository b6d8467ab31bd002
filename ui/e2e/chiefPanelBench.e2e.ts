// The Chief of Staff panel while a run streams (goals: 2,000 lines a second,
// each shown within 200 ms, no main-thread task over 50 ms). A stand-in
// `codex` prints numbered lines at a steady rate, each carrying the time it was
// printed; the page notes, frame by frame, the newest line on screen, so a
// line's delay is the first frame showing it (or a later line) less its
// printing time (and, beside it, less its arrival at the page), and a timer
// heartbeat notes the longest task, from the send and from the first line on;
// the frames the page drew meanwhile are counted too. Two streams: plain output lines, and Codex's JSON events
// (commands, with two reasoning notes and two replies in every hundred lines).
// Printed rather than asserted: run with BRIVET_BENCH=1 (scripts/bench.sh).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { makeHome, startApp, type App, type Home } from './harness';
import { loadAverages } from './processes';
import { prepareAgentHome } from './support/agentHome';
import { measureInApp } from './support/pageFeel';

const RATE = 2_000;
const SECONDS = 5;

// Line i of a stream, tagged "#i@ms" with its printing time.
const STREAMER = `#!${process.execPath}
let prompt = '';
process.stdin.on('data', (chunk) => (prompt += chunk));
process.stdin.on('end', () => {
  const [, mode, rate, seconds] = /stream (raw|json) (\\d+) (\\d+)/.exec(prompt);
  const total = Number(rate) * Number(seconds);
  const line = (i) => {
    const tag = '#' + i + '@' + Date.now();
    if (mode === 'raw') return 'compiling unit ' + tag + ' of the bench stream';
    const step = i % 100;
    if (step === 49 || step === 98) return JSON.stringify({ type: 'item.completed', item: { type: 'reasoning', text: 'Checking the next file ' + tag } });
    if (step === 50 || step === 99) return JSON.stringify({ type: 'item.completed', item: { type: 'agent_message', text: 'Updated **src/file' + i + '.ts** ' + tag } });
    const type = step % 2 === 0 ? 'item.started' : 'item.completed';
    return JSON.stringify({ type, item: { type: 'command_execution', command: 'rg --files src ' + tag, aggregated_output: '', exit_code: 0 } });
  };
  const start = Date.now();
  let next = 0;
  const tick = () => {
    const due = Math.min(total, Math.floor(((Date.now() - start) * Number(rate)) / 1000));
    let out = '';
    for (; next < due; next++) out += line(next) + '\\n';
    if (out) process.stdout.write(out);
    if (next < total) setTimeout(tick, 5);
  };
  tick();
});
`;

// In the page: sends the typed request and follows the run until it is done.
const STREAM = `
  // A heartbeat that does not spin: a timer every few milliseconds, so the
  // page's frames are not starved by the measurement itself. The longest gap
  // between two beats bounds the longest task from above.
  // Also kept from the first line's arrival on: the send itself, before the
  // agent has printed anything, is not part of the stream.
  let firstLineAt;
  const idleHeartbeat = () => {
    let longest = 0;
    let longestStreaming = 0;
    let last = performance.now();
    let timer = 0;
    const beat = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      if (firstLineAt !== undefined && last >= firstLineAt) longestStreaming = Math.max(longestStreaming, now - last);
      last = now;
      timer = setTimeout(beat, 4);
    };
    timer = setTimeout(beat, 4);
    return () => {
      clearTimeout(timer);
      const end = performance.now() - last;
      return [Math.round(Math.max(longest, end)), Math.round(Math.max(longestStreaming, end))];
    };
  };
  const stop = idleHeartbeat();
  const printed = [];
  const received = [];
  const stopListening = window.__brivetHost.listen('chief-of-staff://line', (payload) => {
    const tag = /#(\\d+)@(\\d+)/.exec(payload.line);
    if (tag) {
      firstLineAt ??= performance.now();
      printed[Number(tag[1])] = Number(tag[2]);
      received[Number(tag[1])] = epochNow();
    }
  });
  document.querySelector('.cos-send').click();
  const started = performance.now();
  let shown = -1;
  const delays = [];
  const pageDelays = [];
  let lastShownAt = 0;
  let endedFrames = 0;
  let frames = 0;
  for (;;) {
    await frame();
    const now = epochNow();
    const agents = document.querySelectorAll('.cos-agent');
    const agent = agents[agents.length - 1];
    let newest = -1;
    // The newest block holding a tagged line; a plain block's newest text is its last chunk.
    for (let child = agent?.lastElementChild; child && newest < 0; child = child.previousElementSibling) {
      const text = (child.classList.contains('cos-event') ? child.lastElementChild : child).textContent;
      for (const match of text.matchAll(/#(\\d+)@/g)) newest = Math.max(newest, Number(match[1]));
    }
    frames += 1;
    if (newest > shown) {
      // The oldest line this frame brought on screen waited longest.
      if (printed[shown + 1] !== undefined) {
        delays.push(now - printed[shown + 1]);
        pageDelays.push(now - received[shown + 1]);
      }
      shown = newest;
      lastShownAt = now;
    }
    const ended = agent?.dataset.status !== undefined && agent.dataset.status !== 'running';
    if ((ended && shown >= args.total - 1) || performance.now() - started > 120000) break;
    if (ended) endedFrames += 1;
    if (endedFrames > 30) break;
  }
  const [longestTaskMs, longestTaskWhileStreamingMs] = stop();
  stopListening();
  delays.sort((a, b) => a - b);
  pageDelays.sort((a, b) => a - b);
  const seconds = (lastShownAt - printed[0]) / 1000;
  return {
    linesShown: shown + 1,
    linesShownPerSecond: Math.round((shown + 1) / seconds),
    lineDelayMedianMs: Math.round(delays[delays.length >> 1]),
    lineDelayMaxMs: Math.round(delays[delays.length - 1]),
    // From the line's arrival at the page rather than its printing.
    pageDelayMedianMs: Math.round(pageDelays[pageDelays.length >> 1]),
    pageDelayMaxMs: Math.round(pageDelays[pageDelays.length - 1]),
    longestTaskMs,
    longestTaskWhileStreamingMs,
    framesDrawn: frames,
  };
`;

describe.runIf(process.env.BRIVET_BENCH === '1')('chief panel benchmark', () => {
  let home: Home;
  let app: App | undefined;

  beforeAll(async () => {
    home = makeHome();
    prepareAgentHome(home);
    writeFileSync(join(home.root, '.local/bin/codex'), STREAMER, { mode: 0o755 });
    app = await startApp(home);
  }, 60_000);

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it.each(['raw', 'json'] as const)(
    `streams ${RATE} %s lines a second into the panel`,
    async (mode) => {
      const driver = app!.driver;
      await driver.manage().window().setRect({ width: 1280, height: 800 });
      const shown = await driver.wait(
        until.elementLocated(By.css('#chief-of-staff-launcher, #chief-of-staff-panel')),
        30_000,
      );
      if ((await shown.getAttribute('id')) === 'chief-of-staff-launcher') await shown.click();
      const fresh = await driver.wait(
        until.elementLocated(By.css('#chief-of-staff-panel [aria-label="New chat"]')),
        30_000,
      );
      if ((await fresh.getAttribute('disabled')) === null) await fresh.click();
      await driver.wait(async () => (await driver.findElements(By.css('.cos-empty'))).length > 0, 10_000);
      const editor = await driver.wait(until.elementLocated(By.id('chief-of-staff-editor')), 30_000);
      await editor.click();
      await editor.sendKeys(`stream ${mode} ${RATE} ${SECONDS}`);
      await driver.manage().setTimeouts({ script: 180_000 });
      const figures = await measureInApp<Record<string, number>>(driver, STREAM, { total: RATE * SECONDS });
      console.log(
        `chief panel benchmark ${JSON.stringify({
          stream: mode === 'raw' ? 'output lines' : 'Codex JSON events',
          linesPerSecond: RATE,
          lines: RATE * SECONDS,
          ...figures,
          loadAverages: loadAverages(),
        })}`,
      );
    },
    240_000,
  );
});
