// Brivets answering in the running window: the real engine, the real relay
// and local-reply commands, against loopback stand-ins of the model services.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  GPT_5_ROUTE,
  consoleCall,
  invokeInPage,
  makeHome,
  seedModelRoutes,
  startApp,
  type App,
  type Home,
} from './harness';
import {
  STAND_IN_OPENROUTER_KEY,
  failWith,
  stall,
  startHostedChat,
  streamedReply,
  type HostedChat,
} from './standIns/hostedChat';
import { startLocalModel, type LocalModel } from './standIns/localModel';
import { waitForWorkspaceScope, type WorkspaceScope } from './workspaceScope';

interface Message {
  id: string;
  senderId: string;
  body: string;
  status: string;
  model?: string;
  responseModel?: string;
  error?: string;
  replyToMessageId?: string;
}

interface Receipt {
  brivetId: string;
  messageId: string;
  status: string;
  reason?: string;
  responseMessageId?: string;
}

interface SessionState {
  messages: Message[];
  events: Receipt[];
  busy: boolean;
  error?: string;
}

interface RuntimeEvent {
  type: string;
  messageId: string;
  model?: string;
  attempt?: number;
  category?: string;
  requestId?: string;
}

const FALLBACK = 'featherless:meta-llama/llama-3.1-8b';

describe('Brivets replying in the running window', () => {
  let home: Home;
  let app: App;
  let chat: HostedChat;
  let local: LocalModel;
  let scope: WorkspaceScope;

  beforeAll(async () => {
    chat = await startHostedChat();
    local = await startLocalModel();
    home = makeHome(chat.env);
    // The routes a person would have set up with the model picker.
    seedModelRoutes(home, {
      openrouter: {
        ...GPT_5_ROUTE,
        'hermes-4': { provider: 'Nous Research', openrouterId: 'nousresearch/hermes-4-405b' },
      },
      featherless: { [FALLBACK]: { provider: 'Featherless', featherlessId: 'meta-llama/llama-3.1-8b' } },
    });
    app = await startApp(home);
    scope = await waitForWorkspaceScope(app);
  });

  afterAll(async () => {
    await app?.stop();
    await chat?.close();
    await local?.close();
    home?.remove();
  });

  async function settledReceipt(conversationId: string, messageId: string, brivetId: string): Promise<Receipt> {
    let receipt: Receipt | undefined;
    await app.driver.wait(async () => {
      const state = await consoleCall<SessionState>(app.driver, 'conversation', conversationId);
      receipt = state.events.find((event) => event.messageId === messageId && event.brivetId === brivetId);
      return !state.busy && receipt !== undefined && receipt.status !== 'queued' && receipt.status !== 'evaluating';
    }, 20_000);
    return receipt!;
  }

  async function journal(conversationId: string): Promise<Message[]> {
    const read = await invokeInPage(app.driver, 'chat_history_read', { scope, conversationId });
    expect(read.ok).toBe(true);
    return read.value as Message[];
  }

  async function runtimeEventsOf(messageId: string): Promise<RuntimeEvent[]> {
    const read = await invokeInPage(app.driver, 'runtime_events_read', { scope });
    expect(read.ok).toBe(true);
    return (read.value as RuntimeEvent[]).filter((event) => event.messageId === messageId);
  }

  it('answers a channel message with a mapped OpenRouter soul and saves the reply complete', async () => {
    chat.answer('openai/gpt-5', streamedReply('The launch checklist has two items left.', { pieces: 4 }));
    const sent = await consoleCall<Message>(
      app.driver,
      'sendMessage',
      'channel-general',
      '@persephone what is left for the launch?',
    );
    const receipt = await settledReceipt('channel-general', sent.id, 'brivet-persephone');
    expect(receipt).toMatchObject({ status: 'responded' });

    const reply = (await journal('channel-general')).find((message) => message.replyToMessageId === sent.id)!;
    expect(reply).toMatchObject({
      id: receipt.responseMessageId,
      senderId: 'brivet-persephone',
      body: 'The launch checklist has two items left.',
      status: 'complete',
      model: 'gpt-5',
      responseModel: 'gpt-5',
    });
    expect((await runtimeEventsOf(sent.id)).map((event) => [event.type, event.requestId])).toEqual([
      ['runtime.request.started', reply.id],
      ['runtime.request.completed', reply.id],
    ]);
    // The relay added the real key; the page's placeholder never left it.
    const request = chat.requests.find((received) => received.model === 'openai/gpt-5')!;
    expect(request.authorization).toBe(`Bearer ${STAND_IN_OPENROUTER_KEY}`);
    expect(request.body).toMatchObject({ stream: true, reasoning: { enabled: true, exclude: true } });
  });

  it('falls back to the next provider when the soul’s key is refused', async () => {
    await consoleCall(app.driver, 'setSoul', 'brivet-persephone', 'gpt-5', [FALLBACK]);
    chat.answer('openai/gpt-5', failWith(401));
    chat.answer('meta-llama/llama-3.1-8b', streamedReply('Answering from the fallback model.', { pieces: 3 }));
    const sent = await consoleCall<Message>(app.driver, 'sendMessage', 'channel-general', '@persephone are you there?');
    const receipt = await settledReceipt('channel-general', sent.id, 'brivet-persephone');
    expect(receipt).toMatchObject({ status: 'responded' });

    const reply = (await journal('channel-general')).find((message) => message.replyToMessageId === sent.id)!;
    expect(reply).toMatchObject({
      body: 'Answering from the fallback model.',
      status: 'complete',
      responseModel: FALLBACK,
    });
    expect((await runtimeEventsOf(sent.id)).map((event) => [event.type, event.model, event.category])).toEqual([
      ['runtime.request.started', 'gpt-5', undefined],
      ['runtime.error', 'gpt-5', 'credentials'],
      ['runtime.request.started', FALLBACK, undefined],
      ['runtime.fallback', FALLBACK, undefined],
      ['runtime.request.completed', FALLBACK, undefined],
      ['runtime.recovered', FALLBACK, undefined],
    ]);
    const featherless = chat.requests.find((received) => received.provider === 'Featherless')!;
    expect(featherless.body).toMatchObject({ model: 'meta-llama/llama-3.1-8b', stream: true });
    expect(featherless.body).not.toHaveProperty('reasoning');
  });

  it('leaves a reply stopped mid-stream "interrupted", and the relay lets go of the provider', async () => {
    await consoleCall(app.driver, 'setSoul', 'brivet-persephone', 'gpt-5', []);
    chat.answer('openai/gpt-5', stall('The first half of'));
    const before = chat.requests.length;
    const sent = await consoleCall<Message>(
      app.driver,
      'sendMessage',
      'channel-general',
      '@persephone write the long report',
    );
    // Other requests may come and go around it (another member deciding whether to answer):
    // the one that stalls is the reply's own.
    const stalled = await chat.waitForRequest(
      (request) => chat.requests.indexOf(request) >= before && request.model === 'openai/gpt-5',
    );
    await app.driver.wait(
      async () => {
        const state = await consoleCall<SessionState>(app.driver, 'conversation', 'channel-general');
        return state.messages.some((message) => message.replyToMessageId === sent.id && message.status === 'working');
      },
      10_000,
      'the reply shown as working',
    );
    await consoleCall(app.driver, 'stop', 'channel-general');

    const receipt = await settledReceipt('channel-general', sent.id, 'brivet-persephone');
    expect(receipt).toMatchObject({ status: 'interrupted' });
    const reply = (await journal('channel-general')).find((message) => message.replyToMessageId === sent.id)!;
    expect(reply).toMatchObject({
      status: 'interrupted',
      error: 'Reply stopped before a final response was returned.',
    });
    // A stop starts no recovery.
    expect((await runtimeEventsOf(sent.id)).map((event) => event.type)).toEqual(['runtime.request.started']);
    await app.driver.wait(async () => stalled.closedEarly, 10_000, 'the relay closing the provider request');
  });

  it('asks the route that must not reason with reasoning disabled, and the relay admits it', async () => {
    await consoleCall(app.driver, 'setSoul', 'brivet-hermes', 'hermes-4');
    chat.answer('nousresearch/hermes-4-405b', streamedReply('Hermes here.'));
    const sent = await consoleCall<Message>(
      app.driver,
      'sendMessage',
      'gdm-launch',
      '@hermes draft the migration note',
    );
    expect(await settledReceipt('gdm-launch', sent.id, 'brivet-hermes')).toMatchObject({ status: 'responded' });
    const request = chat.requests.find((received) => received.model === 'nousresearch/hermes-4-405b')!;
    expect(request.body).toMatchObject({ reasoning: { enabled: false, exclude: true } });
    expect((await journal('gdm-launch')).find((message) => message.replyToMessageId === sent.id)).toMatchObject({
      body: 'Hermes here.',
      status: 'complete',
    });
  });

  it('answers through a local model server registered as a soul', async () => {
    const soul = await consoleCall<{ id: string }>(
      app.driver,
      'registerLocalSoul',
      'ollama',
      'llama3.2',
      local.endpoint,
    );
    await consoleCall(app.driver, 'setSoul', 'brivet-hermes', soul.id);
    local.reply('Local model reporting in.', { totalTokens: 30 });
    const sent = await consoleCall<Message>(
      app.driver,
      'sendMessage',
      'gdm-launch',
      '@hermes are you running locally?',
    );
    expect(await settledReceipt('gdm-launch', sent.id, 'brivet-hermes')).toMatchObject({ status: 'responded' });
    expect((await journal('gdm-launch')).find((message) => message.replyToMessageId === sent.id)).toMatchObject({
      body: 'Local model reporting in.',
      status: 'complete',
      responseModel: soul.id,
    });
    expect(local.requests).toEqual([
      expect.objectContaining({ model: 'llama3.2', stream: false, max_tokens: expect.any(Number) }),
    ]);
  });
});
