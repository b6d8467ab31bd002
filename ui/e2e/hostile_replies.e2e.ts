// Model replies made to hurt the page, in the running window: a Brivet's
// reply of megabytes streamed into the open conversation, and a saved body
// of the same kind opened later. Whatever the reply holds, the page keeps
// answering: a heartbeat of posted messages notes the longest stretch its
// main thread was busy (the benchmark prints the figures beside the goal).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { GPT_5_ROUTE, invokeInPage, makeHome, photographBothModes, seedModelRoutes, startApp } from './harness';
import type { App, Home } from './harness';
import { startHostedChat, streamedReply, type HostedChat } from './standIns/hostedChat';
import { hostileBodies } from './support/hostileBodies';
import { openGeneral, storedScope, type Scope } from './support/conversationPage';
import { measureInApp } from './support/pageFeel';

// Far above a frame and far below the seconds these bodies once held the page: load on the machine stays under it.
const HOLD_LIMIT_MS = 2_000;

// In the page: sends the mention, then waits for the reply to end and be drawn, and a second more.
const STREAM_AND_MEASURE = `
  const stop = heartbeat();
  const sent = await window.brivet.sendMessage('channel-general', args.text);
  for (;;) {
    const state = await window.brivet.conversation('channel-general');
    const reply = state.messages.find((message) => message.replyToMessageId === sent.id);
    const article = reply && document.getElementById('message-' + reply.id);
    if (reply && reply.status !== 'working' && article?.dataset.status === reply.status) {
      await pause(1000);
      return { status: reply.status, longestTaskMs: stop() };
    }
    await pause(50);
  }
`;

// In the page: opens the channel and waits for the message to be drawn, and half a second more.
const OPEN_AND_MEASURE = `
  const stop = heartbeat();
  document.getElementById('sidebar-conversation-' + args.conversationId).click();
  while (!document.getElementById(args.elementId)) await frame();
  await pause(500);
  return { longestTaskMs: stop() };
`;

describe('hostile model replies', () => {
  let chat: HostedChat;
  let home: Home;
  let app: App;
  let scope: Scope;

  beforeAll(async () => {
    chat = await startHostedChat();
    home = makeHome(chat.env);
    seedModelRoutes(home, { openrouter: GPT_5_ROUTE });
    app = await startApp(home);
    scope = await storedScope(app.driver);
    await openGeneral(app.driver);
    await app.driver.manage().setTimeouts({ script: 300_000 });
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    home?.remove();
  });

  it('keeps the page answering while a reply of a deeply indented list streams in and is refused', async () => {
    const { driver } = app;
    const { streamed } = hostileBodies();
    chat.answer('openai/gpt-5', streamedReply(streamed.body, { pieces: streamed.pieces }));
    const reply = await measureInApp<{ status: string; longestTaskMs: number }>(driver, STREAM_AND_MEASURE, {
      text: '@persephone list every step',
    });
    expect(reply.status).toBe('failed');
    expect(reply.longestTaskMs).toBeLessThan(HOLD_LIMIT_MS);
    await photographBothModes(driver, 'hostile-streamed-reply');
  });

  it('opens a conversation whose saved reply holds one long run of blanks', async () => {
    const { driver } = app;
    const { saved } = hostileBodies();
    const message = {
      id: 'hostile-saved-body',
      conversationId: 'channel-product',
      senderId: 'brivet-persephone',
      body: saved,
      createdAt: new Date().toISOString(),
      status: 'complete',
      role: 'assistant',
    };
    const event = {
      version: 1,
      eventId: crypto.randomUUID(),
      threadId: message.conversationId,
      occurredAt: message.createdAt,
      kind: 'message.upsert',
      message,
    };
    const stored = await invokeInPage(driver, 'chat_history_append', { scope, event });
    expect(stored.ok).toBe(true);
    const opened = await measureInApp<{ longestTaskMs: number }>(driver, OPEN_AND_MEASURE, {
      conversationId: 'channel-product',
      elementId: `message-${message.id}`,
    });
    expect(opened.longestTaskMs).toBeLessThan(HOLD_LIMIT_MS);
  });
});
