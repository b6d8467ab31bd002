// Figures printed rather than asserted: the bridge's round trips, and the
// cost of a streamed reply in the real window. Run with BRIVET_BENCH=1
// (scripts/bench.sh).
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { makeHome, startApp, type App, type Home } from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';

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
  const [conversationId, body, done] = arguments;
  let longestTaskMs = 0;
  let beating = true;
  const heart = new MessageChannel();
  let last = performance.now();
  heart.port1.onmessage = () => {
    const now = performance.now();
    longestTaskMs = Math.max(longestTaskMs, now - last);
    last = now;
    if (beating) heart.port2.postMessage(0);
  };
  heart.port2.postMessage(0);
  const started = performance.now();
  (async () => {
    const sent = await window.brivet.sendMessage(conversationId, body);
    for (;;) {
      const state = await window.brivet.conversation(conversationId);
      const receipt = state.events.find((event) => event.messageId === sent.id);
      if (receipt && !['queued', 'evaluating'].includes(receipt.status)) {
        beating = false;
        done({ wallMs: performance.now() - started, longestTaskMs, replyId: receipt.responseMessageId, receipt: receipt.status });
        return;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })().catch((error) => { beating = false; done({ error: String(error?.message ?? error) }); });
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
  let scope: { workspaceId: string; userId: string; apiOrigin: string };
  const PIECE = 2_048;
  const replyOf = (pieces: number) =>
    streamedReply('lorem ipsum '.repeat((PIECE * pieces) / 12 + 1).slice(0, PIECE * pieces), { pieces });

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    const data = join(home.env.XDG_DATA_HOME!, 'app.brivet.desktop');
    mkdirSync(data, { recursive: true, mode: 0o700 });
    writeFileSync(
      join(data, 'openrouter-models.json'),
      JSON.stringify({ 'gpt-5': { provider: 'OpenAI', openrouterId: 'openai/gpt-5' } }),
      { mode: 0o600 },
    );
    app = await startApp(home);
    await app.driver.manage().setTimeouts({ script: 120_000 });
    const stored = async () =>
      JSON.parse(
        (await app.driver.executeScript<string | null>('return localStorage.getItem("brivet.workspace.local.v1")')) ??
          'null',
      ) as {
        apiOrigin: string;
        state: { workspace: { id: string; chiefOfStaffId?: string }; me: { id: string } };
      } | null;
    await app.driver.wait(async () => (await stored())?.state.workspace.chiefOfStaffId !== undefined, 20_000);
    const { state, apiOrigin } = (await stored())!;
    scope = { workspaceId: state.workspace.id, userId: state.me.id, apiOrigin };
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
    const live = await app.driver.executeAsyncScript<Record<string, unknown>>(
      LIVE_REPLY,
      'channel-general',
      '@persephone stream the long report',
    );
    const replyId = live.replyId as string | undefined;
    figures.push({
      run: 'window',
      pieces: 1_000,
      ...live,
      ...(replyId ? { journalWrites: journalWritesOf(home.env.XDG_DATA_HOME!, replyId) } : {}),
    });
    console.log('streaming benchmark', JSON.stringify(figures));
  }, 240_000);
});
