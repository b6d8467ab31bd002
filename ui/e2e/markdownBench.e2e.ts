// What hostile message bodies cost the window, printed rather than asserted
// beside the goal (no body holds the page over 200 ms at a time): run with
// BRIVET_BENCH=1 (scripts/bench.sh). Each body is saved as a reply in
// #product, and the channel is opened in a freshly started window, left for
// #general and opened again, five times (a conversation draws its bodies anew
// each time it is opened); a heartbeat of posted messages notes the longest
// stretch the page's main thread was busy from the click until the reply is on
// screen and the page has settled. An ordinary reply is measured the same way
// first. Then a Brivet's reply of megabytes is streamed into the open
// conversation, measured from the mention until the refused reply is drawn.
import { afterAll, beforeAll, describe, it } from 'vitest';
import { GPT_5_ROUTE, invokeInPage, makeHome, seedModelRoutes, startApp, type App, type Home } from './harness';
import { loadAverages } from './processes';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { storedScope, type Scope } from './support/conversationPage';
import { hostileBodies } from './support/hostileBodies';
import { measureInApp } from './support/pageFeel';

const BODY_BYTES = 60_000;
const REOPENINGS = 5;
const GOAL_MS = 200;

function nestedList(bytes: number): string {
  const lines: string[] = [];
  let length = 0;
  for (let level = 0; length < bytes; level += 1) {
    const line = `${' '.repeat(level * 2)}- level ${level}`;
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join('\n').slice(0, bytes);
}

/** Blocks of `block` separated by blank lines, up to `bytes`. */
function blocksOf(block: string, bytes: number): string {
  return Array.from({ length: Math.ceil(bytes / (block.length + 2)) }, () => block)
    .join('\n\n')
    .slice(0, bytes);
}

// Saved as the model wrote it, as older replies were: the body is read for an action document before it is shown.
const RAW_REPLIES: Record<string, string> = {
  'one run of blanks between two words, 100,000 characters': hostileBodies().saved,
};

const PAYLOADS: Record<string, string> = {
  'an ordinary reply':
    'Here is the **plan**:\n\n- [x] copy\n- [ ] screenshots\n\n| Step | Owner |\n|---|---|\n| Draft | Ana |',
  'open brackets, 60 KB': '['.repeat(BODY_BYTES),
  'open brackets, 30 KB (under the whole-body size)': '['.repeat(30_000),
  'closing brackets': ']'.repeat(BODY_BYTES),
  'emphasis marks': '*a'.repeat(BODY_BYTES / 2),
  'strike-through marks': '~a'.repeat(BODY_BYTES / 2),
  'nested quotes': '>'.repeat(BODY_BYTES),
  'nested quotes with spaces': '> '.repeat(BODY_BYTES / 2),
  'nested list items': '- '.repeat(BODY_BYTES / 2),
  'nested numbered items': '1. '.repeat(BODY_BYTES / 3),
  'a list nested by indentation': nestedList(BODY_BYTES),
  // The costliest bodies still parsed: blocks just within the bounds.
  'emphasis blocks at the mark bound': blocksOf('*a'.repeat(499), BODY_BYTES),
  'bracket blocks at the mark bound': blocksOf('['.repeat(499), BODY_BYTES),
  'quotes at the nesting bound': blocksOf(
    Array.from({ length: 15 }, () => `${'> '.repeat(16)}a`).join('\n'),
    BODY_BYTES,
  ),
  'a list at the nesting bound': blocksOf(
    Array.from({ length: 48 }, (_, line) => `${'    '.repeat(line % 16)}- item ${line}`).join('\n'),
    BODY_BYTES,
  ),
};

// In the page: opens a conversation and measures until the element is drawn, two
// frames later, and half a second after that (the list measures its rows afterwards).
const OPEN_AND_MEASURE = `
  const stop = heartbeat();
  const started = performance.now();
  document.getElementById('sidebar-conversation-' + args.conversationId).click();
  while (!document.getElementById(args.elementId)) await frame();
  await frame();
  await frame();
  const shownMs = Math.round(performance.now() - started);
  await pause(500);
  return { shownMs, longestTaskMs: stop() };
`;

describe.runIf(process.env.BRIVET_BENCH === '1')('markdown benchmark', () => {
  let home: Home;
  let app: App | undefined;
  let scope: Scope;

  beforeAll(async () => {
    home = makeHome();
  });
  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('measures opening a conversation whose reply is a hostile body', async () => {
    const lines: string[] = [];
    const createdAt = new Date().toISOString();
    const payloads = [
      ...Object.entries(PAYLOADS).map(([name, body]) => ({ name, body, raw: false })),
      ...Object.entries(RAW_REPLIES).map(([name, body]) => ({ name, body, raw: true })),
    ];
    for (const { name, body, raw } of payloads) {
      await app?.stop();
      app = await startApp(home);
      const { driver } = app;
      await driver.wait(
        async () => driver.executeScript('return !!document.getElementById("sidebar-conversation-channel-product")'),
        30_000,
      );
      scope ??= await storedScope(driver);
      // The same message each time (one for each way of saving it): the journal keeps its latest body.
      const message = {
        id: raw ? 'bench-hostile-raw-body' : 'bench-hostile-body',
        conversationId: 'channel-product',
        senderId: 'brivet-persephone',
        body,
        createdAt,
        status: 'complete',
        role: 'assistant',
        ...(raw ? {} : { contentFormat: 'final' }),
        model: 'gpt-5',
      };
      const event = {
        version: 1,
        eventId: crypto.randomUUID(),
        threadId: message.conversationId,
        occurredAt: message.createdAt,
        kind: 'message.upsert',
        message,
      };
      const saved = await invokeInPage(driver, 'chat_history_append', { scope, event });
      if (!saved.ok) throw new Error(`saving the body failed: ${String(saved.error)}`);
      await driver.manage().setTimeouts({ script: 600_000 });
      const open = (conversationId: string, elementId: string) =>
        measureInApp<{ shownMs: number; longestTaskMs: number }>(driver, OPEN_AND_MEASURE, {
          conversationId,
          elementId,
        });
      const first = await open('channel-product', `message-${message.id}`);
      // Other work on the machine only adds time: the fastest of several reopenings is the page's own cost.
      const reopenings: number[] = [];
      for (let round = 0; round < REOPENINGS; round += 1) {
        await open('channel-general', 'composer-input');
        await driver.wait(
          async () => driver.executeScript('return !document.getElementById(arguments[0])', `message-${message.id}`),
          30_000,
        );
        reopenings.push((await open('channel-product', `message-${message.id}`)).longestTaskMs);
      }
      reopenings.sort((a, b) => a - b);
      const figure = {
        body: name,
        bytes: body.length,
        firstOpenLongestTaskMs: first.longestTaskMs,
        reopenLongestTaskMs: { fastest: reopenings[0], median: reopenings[Math.floor(REOPENINGS / 2)] },
        goalMs: GOAL_MS,
      };
      lines.push(`markdown benchmark ${JSON.stringify(figure)}`);
    }
    console.log([...lines, `markdown benchmark ${JSON.stringify({ loadAverages: loadAverages() })}`].join('\n'));
  }, 1_800_000);

  it('measures a reply of megabytes streamed into the open conversation', async () => {
    const chat: HostedChat = await startHostedChat();
    const streamHome = makeHome(chat.env);
    seedModelRoutes(streamHome, { openrouter: GPT_5_ROUTE });
    await app?.stop();
    app = await startApp(streamHome);
    try {
      const { driver } = app;
      await storedScope(driver);
      await driver.wait(
        async () => driver.executeScript('return !!document.getElementById("sidebar-conversation-channel-general")'),
        30_000,
      );
      await driver.executeScript('document.getElementById("sidebar-conversation-channel-general").click()');
      await driver.manage().setTimeouts({ script: 600_000 });
      const { streamed } = hostileBodies();
      chat.answer('openai/gpt-5', streamedReply(streamed.body, { pieces: streamed.pieces }));
      const reply = await measureInApp<{ status: string; wallMs: number; longestTaskMs: number }>(
        driver,
        `const stop = heartbeat();
         const started = performance.now();
         const sent = await window.brivet.sendMessage('channel-general', '@persephone list every step');
         for (;;) {
           const state = await window.brivet.conversation('channel-general');
           const reply = state.messages.find((message) => message.replyToMessageId === sent.id);
           const article = reply && document.getElementById('message-' + reply.id);
           if (reply && reply.status !== 'working' && article?.dataset.status === reply.status) {
             const wallMs = Math.round(performance.now() - started);
             await pause(1000);
             return { status: reply.status, wallMs, longestTaskMs: stop() };
           }
           await pause(50);
         }`,
      );
      const figure = {
        body: 'a streamed list indented 2,000 levels deep',
        bytes: streamed.body.length,
        pieces: streamed.pieces,
        ...reply,
        goalMs: GOAL_MS,
        loadAverages: loadAverages(),
      };
      console.log(`markdown benchmark ${JSON.stringify(figure)}`);
    } finally {
      await app.stop();
      app = undefined;
      await chat.close();
      streamHome.remove();
    }
  }, 600_000);
});
