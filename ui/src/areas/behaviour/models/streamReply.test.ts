import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatStreamEvent } from '../../../native/nativeRecords';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { inputTokenEstimate } from './chatMessages';
import { nativeChatFetcher } from './nativeFetcher';
import { installAgentHost, type AgentLine } from '../coding/testing/agentHost';
import {
  CLI_SOUL_NEEDS_USAGE,
  CLI_SOUL_NO_TEXT,
  cliSoulPrompt,
  streamOpenRouterReply,
  type StreamReplyRequest,
} from './streamReply';
import { openRouterEvents, plays, recordingRelay, type RelayScript } from './testing/recordingRelay';

const scope = { workspaceId: 'workspace-1', userId: 'human-avery', apiOrigin: 'local' };
const brivet = { id: 'brivet-ana' };
const messages = [
  { role: 'system' as const, content: 'Be brief.' },
  { role: 'user' as const, content: 'Hi' },
];

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost({
    brivet_usage_reserve: () => ({ maxOutputTokens: 512, summary: {} }),
    brivet_usage_settle: () => null,
  });
});
afterEach(() => host.remove());

async function stream(script: RelayScript, overrides: Partial<StreamReplyRequest> = {}) {
  const relay = recordingRelay(script);
  const texts: string[] = [];
  const onUsage = vi.fn();
  let error: unknown;
  try {
    await streamOpenRouterReply({
      model: 'gpt-5',
      route: 'openai/gpt-5',
      requestId: 'reply-1',
      messages,
      signal: new AbortController().signal,
      onText: (text) => texts.push(text),
      onUsage,
      usage: { scope, brivet },
      transport: relay.transport,
      ...overrides,
    });
  } catch (failure) {
    error = failure;
  }
  return { relay, texts, onUsage, error };
}

describe('an OpenRouter reply over the relay', () => {
  it('reads a long delivery in slices, letting the page run between them, and keeps every piece', async () => {
    const pieces = Array.from({ length: 2_000 }, (_, index) => `piece ${index} `);
    let pageRan = false;
    let textsAfterPageRan = 0;
    const texts: string[] = [];
    // Queued once the delivery is being read (a busy machine can deliver it
    // later than a task queued beside it): it runs at the next turn the reader
    // gives the page.
    const queuePageTask = () => {
      const page = new MessageChannel();
      page.port1.onmessage = () => {
        pageRan = true;
        page.port1.close();
      };
      page.port2.postMessage(null);
    };
    const { error } = await stream(plays(openRouterEvents(pieces, { totalTokens: 9 })), {
      onText: (text) => {
        if (texts.length === 0) queuePageTask();
        if (pageRan) textsAfterPageRan += 1;
        texts.push(text);
      },
    });
    expect(error).toBeUndefined();
    expect(textsAfterPageRan).toBeGreaterThan(0);
    expect(textsAfterPageRan).toBeLessThan(pieces.length);
    expect(texts.at(-1)).toBe(pieces.join(''));
  });

  it('streams the whole text so far, inside one reservation settled with the reported tokens', async () => {
    const { relay, texts, onUsage, error } = await stream(plays(openRouterEvents(['Hel', 'lo'], { totalTokens: 77 })));
    expect(error).toBeUndefined();
    expect(relay.openChannels()).toBe(0);
    expect(texts).toEqual(['Hel', 'Hello']);
    expect(onUsage).toHaveBeenCalledWith(77);
    const [start] = relay.starts();
    expect(start).toEqual({
      requestId: 'reply-1',
      model: 'gpt-5',
      usage: { scope, brivetId: 'brivet-ana', requestId: 'reply-1' },
      body: {
        model: 'openai/gpt-5',
        messages,
        stream: true,
        stream_options: { include_usage: true },
        max_tokens: 512,
        reasoning: { enabled: true, exclude: true },
      },
    });
    expect(host.callsOf('brivet_usage_reserve')).toEqual([
      {
        scope,
        brivetId: 'brivet-ana',
        policy: {},
        request: {
          requestId: 'reply-1',
          action: 'model',
          target: 'gpt-5',
          inputTokens: inputTokenEstimate(messages),
          eventType: null,
          channelId: null,
          conversationKind: null,
          event: null,
        },
      },
    ]);
    expect(host.callsOf('brivet_usage_settle')).toEqual([
      { permit: { scope, brivetId: 'brivet-ana', requestId: 'reply-1' }, tokens: 77 },
    ]);
  });

  it('asks the one route that must not reason with reasoning disabled', async () => {
    const { relay } = await stream(plays(openRouterEvents(['ok'])), { route: 'nousresearch/hermes-4-405b' });
    expect(relay.starts()[0]!.body).toMatchObject({ reasoning: { enabled: false, exclude: true } });
  });

  it.each<[string, RelayScript, string]>([
    [
      'a provider error chunk',
      plays([...openRouterEvents(['so'], { finishReason: null, done: false }), ...errorChunk()]),
      'OpenRouter could not finish the reply (code 502).',
    ],
    [
      'a stream without a finish reason',
      plays(openRouterEvents(['partial'], { finishReason: null })),
      'The connection ended before the reply finished. Partial text was kept.',
    ],
    [
      'a finish for length',
      plays(openRouterEvents(['partial'], { finishReason: 'length' })),
      'The model stopped before completing its reply (length). Partial text was kept.',
    ],
    [
      'a blank reply',
      plays(openRouterEvents(['  '])),
      'The model returned no text. Try again or choose another soul in Brivet settings.',
    ],
    ['"done" before "headers"', plays([{ type: 'done' }]), 'OpenRouter did not return a response.'],
    [
      'a start that completes without "done"',
      plays(openRouterEvents(['x'], { done: false })),
      'OpenRouter closed the response unexpectedly.',
    ],
    [
      'a relay refusal',
      async () => Promise.reject('OpenRouter rejected the saved key. Reconnect OpenRouter in Settings.'),
      'OpenRouter rejected the saved key. Reconnect OpenRouter in Settings.',
    ],
    ['a refusal that is not text', async () => Promise.reject(new Error('bridge')), 'OpenRouter connection failed.'],
  ])('fails on %s with its sentence reachable through the cause chain', async (_, script, sentence) => {
    const { relay, error } = await stream(script);
    expect(relay.openChannels()).toBe(0);
    let innermost = error as { message: string; cause?: unknown };
    while (innermost.cause instanceof Error) innermost = innermost.cause;
    expect(innermost.message).toBe(sentence);
    expect(host.callsOf('brivet_usage_settle')).toHaveLength(1);
  });

  it('stops on an abort: the relay is told to cancel and the reply fails with the stop error', async () => {
    const controller = new AbortController();
    const seen: string[] = [];
    const { relay, error } = await stream(
      async (_args, send) => {
        for (const message of openRouterEvents(['first'], { finishReason: null, done: false })) send(message);
        await vi.waitFor(() => expect(seen).toEqual(['first']));
        controller.abort();
        return new Promise(() => {});
      },
      { signal: controller.signal, onText: (text) => seen.push(text) },
    );
    expect(error).toMatchObject({ name: 'AbortError', message: 'Reply stopped.' });
    expect(relay.openChannels()).toBe(0);
    expect(relay.calls.filter((call) => call.name === 'openrouter_chat_cancel')).toEqual([
      { name: 'openrouter_chat_cancel', args: { requestId: 'reply-1' } },
    ]);
    expect(host.callsOf('brivet_usage_settle')).toEqual([
      { permit: { scope, brivetId: 'brivet-ana', requestId: 'reply-1' }, tokens: null },
    ]);
  });

  it('refuses a Brivet whose usage reservation is denied before anything is sent', async () => {
    host.handlers.brivet_usage_reserve = () => {
      throw 'Hourly event limit reached.';
    };
    const { relay, error } = await stream(plays(openRouterEvents(['x'])));
    expect(error).toMatchObject({ name: 'UsageDenied', message: 'Hourly event limit reached.' });
    expect(relay.calls).toEqual([]);
  });

  function errorChunk(): ChatStreamEvent[] {
    const event = {
      id: 'gen-1',
      object: 'chat.completion.chunk',
      created: 1,
      model: 'm',
      choices: [],
      error: { code: 502, message: 'Upstream' },
    };
    return [
      { type: 'chunk', data: [...new TextEncoder().encode(`data: ${JSON.stringify(event)}\n\n`)] },
      { type: 'done' },
    ];
  }
});

describe('a Featherless reply over the relay', () => {
  it('sends the provider form of the body and reads the stream strictly', async () => {
    const event = (content: string, finish?: string) =>
      `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content }, finish_reason: finish ?? null }] })}\n\n`;
    const bytes = [...new TextEncoder().encode(event('Hi') + event('!', 'stop') + 'data: [DONE]\n\n')];
    const { relay, texts, error } = await stream(
      plays([{ type: 'headers', status: 200 }, { type: 'chunk', data: bytes }, { type: 'done' }]),
      { model: 'featherless:meta/llama', route: 'meta/llama' },
    );
    expect(error).toBeUndefined();
    expect(texts).toEqual(['Hi', 'Hi!']);
    expect(relay.starts()[0]!.body).toEqual({
      model: 'meta/llama',
      messages,
      stream: true,
      max_completion_tokens: 512,
    });
  });
});

describe('the native fetcher', () => {
  const fetcherFor = (script: RelayScript, model = 'gpt-5') => {
    const relay = recordingRelay(script);
    return { relay, fetcher: nativeChatFetcher(model, 'request-1', relay.transport) };
  };

  it('accepts only its provider’s chat endpoint, by POST', async () => {
    const { relay, fetcher } = fetcherFor(plays([]));
    await expect(fetcher('https://openrouter.ai/api/v1/models', { method: 'POST', body: '{}' })).rejects.toThrow(
      'Only OpenRouter chat requests are supported.',
    );
    await expect(fetcher('https://openrouter.ai/api/v1/chat/completions', { method: 'GET' })).rejects.toThrow(
      'Only OpenRouter chat requests are supported.',
    );
    const featherless = nativeChatFetcher('featherless:a/b', 'request-1', relay.transport);
    await expect(
      featherless('https://openrouter.ai/api/v1/chat/completions', { method: 'POST', body: '{}' }),
    ).rejects.toThrow('Only Featherless chat requests are supported.');
    expect(relay.calls).toEqual([]);
  });

  it('sends the body alone: no header, the placeholder key among them, reaches the relay', async () => {
    const { relay, fetcher } = fetcherFor(plays(openRouterEvents(['x'])));
    const response = await fetcher('https://openrouter.ai/api/v1/chat/completions', {
      method: 'POST',
      headers: { Authorization: 'Bearer brivet-relay-placeholder' },
      body: JSON.stringify({ model: 'openai/gpt-5', messages, stream: true }),
    });
    expect(response.status).toBe(200);
    expect(response.headers.get('content-type')).toBe('text/event-stream');
    expect(JSON.stringify(relay.calls)).not.toContain('placeholder');
    expect(await response.text()).toContain('data: [DONE]');
  });

  it('passes the pieces of one delivery to the reader as one read, byte for byte, and later ones as they come', async () => {
    const text = new TextEncoder().encode('data: {"é":"ü"}\n\n');
    // Cut inside the two-byte characters, in one delivery; then a second delivery after a pause.
    const first = [[...text.slice(0, 9)], [...text.slice(9, 14)], [...text.slice(14)]];
    const { fetcher } = fetcherFor(async (_args, send) => {
      send({ type: 'headers', status: 200 });
      for (const data of first) send({ type: 'chunk', data });
      await new Promise((resolve) => setTimeout(resolve, 0));
      send({ type: 'chunk', data: [...text] });
      send({ type: 'done' });
      return null;
    });
    const response = await fetcher('https://openrouter.ai/api/v1/chat/completions', {
      method: 'POST',
      body: JSON.stringify({ messages }),
    });
    const reads: number[][] = [];
    const reader = response.body!.getReader();
    for (let read = await reader.read(); !read.done; read = await reader.read()) reads.push([...read.value]);
    expect(reads).toEqual([[...text], [...text]]);
  });

  it('records the request before it is sent, and sends nothing when recording fails', async () => {
    const relay = recordingRelay(plays(openRouterEvents(['x'])));
    const fetcher = nativeChatFetcher('gpt-5', 'request-1', relay.transport, null, async () => {
      throw new Error('The request trace could not be saved. The model request was not sent.');
    });
    await expect(
      fetcher('https://openrouter.ai/api/v1/chat/completions', { method: 'POST', body: JSON.stringify({ messages }) }),
    ).rejects.toThrow('The request trace could not be saved. The model request was not sent.');
    expect(relay.calls).toEqual([]);
  });

  it('stops on the caller’s own signal too, when the request’s signal never aborts', async () => {
    const caller = new AbortController();
    const relay = recordingRelay(async (_args, send) => {
      send({ type: 'headers', status: 200 });
      return new Promise(() => {});
    });
    const fetcher = nativeChatFetcher('gpt-5', 'request-1', relay.transport, null, undefined, caller.signal);
    // A request without a signal stands for one whose link to the caller's signal was lost.
    const response = await fetcher('https://openrouter.ai/api/v1/chat/completions', {
      method: 'POST',
      body: JSON.stringify({ messages }),
    });
    const reading = response.text();
    caller.abort();
    await expect(reading).rejects.toMatchObject({ name: 'AbortError', message: 'Reply stopped.' });
    expect(relay.calls.filter((call) => call.name === 'openrouter_chat_cancel')).toEqual([
      { name: 'openrouter_chat_cancel', args: { requestId: 'request-1' } },
    ]);
    expect(relay.openChannels()).toBe(0);
  });

  it('cancels a request whose signal aborted before it started, without starting it', async () => {
    const controller = new AbortController();
    const { relay, fetcher } = fetcherFor(plays([]));
    const request = fetcher('https://openrouter.ai/api/v1/chat/completions', {
      method: 'POST',
      body: JSON.stringify({ messages }),
      signal: controller.signal,
    });
    controller.abort();
    await expect(request).rejects.toMatchObject({ name: 'AbortError', message: 'Reply stopped.' });
    expect(relay.calls.map((call) => call.name)).not.toContain('openrouter_chat_start');
  });
});

describe('a command-line soul', () => {
  const claudeResult = (result: string) => JSON.stringify({ type: 'result', subtype: 'success', result });

  it.each<[string, AgentLine[], string[], string | undefined]>([
    [
      'answers with the agent’s result, once',
      [['stdout', claudeResult('Hello from Claude.')]],
      ['Hello from Claude.'],
      undefined,
    ],
    ['refuses a blank answer', [['stdout', claudeResult('  ')]], [], CLI_SOUL_NO_TEXT],
  ])('%s', async (_, lines, texts, failure) => {
    host.remove();
    host = installAgentHost(lines);
    const seen: string[] = [];
    const reply = streamOpenRouterReply({
      model: 'cli:claude',
      route: 'cli:claude',
      requestId: 'reply-1',
      messages,
      signal: new AbortController().signal,
      onText: (text) => seen.push(text),
      usage: { scope, brivet },
    });
    if (failure) await expect(reply).rejects.toThrow(failure);
    else await reply;
    expect(seen).toEqual(texts);
    const [run] = host.callsOf('run_workflow_agent');
    expect(run).toMatchObject({ agent: 'claude', purpose: 'soul', model: null, access: null });
    expect(run?.prompt).toBe(cliSoulPrompt(messages));
    expect(String(run?.prompt).split('\n').at(-1)).toBe(
      `Supplied Brivet messages (roles distinguish runtime instructions from conversation/tool data): ${JSON.stringify(messages)}`,
    );
  });

  it('needs the Brivet it answers for', async () => {
    await expect(
      streamOpenRouterReply({
        model: 'cli:codex',
        route: 'cli:codex',
        requestId: 'reply-1',
        messages,
        signal: new AbortController().signal,
        onText: () => undefined,
      }),
    ).rejects.toThrow(CLI_SOUL_NEEDS_USAGE);
  });
});
