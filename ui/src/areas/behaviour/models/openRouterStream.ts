// One OpenRouter reply through the OpenRouter client library, whose HTTP
// traffic goes through the native fetcher. The library builds the request and
// parses the event stream; nothing below this retries, the attempts of a turn
// do.
import { OpenRouterCore } from '@openrouter/sdk/core.js';
import { chatSend } from '@openrouter/sdk/funcs/chatSend.js';
import { HTTPClient } from '@openrouter/sdk/lib/http.js';
import { SLICE_MS, yieldToPage } from '../../../kit/pageSlices';
import { stoppedError } from '../../../kit/stopping';
import type { ChatMessage } from './chatMessages';
import { OPENROUTER_API_BASE } from './modelIds';
import type { Fetcher } from './nativeFetcher';
import { checkReplyEnding, hasVisibleText, type StreamReading } from './replyEnding';

// The relay adds the real key; this one only satisfies the library and is never sent.
const PLACEHOLDER_KEY = 'brivet-relay-placeholder';

export interface OpenRouterReplyRequest extends StreamReading {
  route: string;
  messages: ChatMessage[];
  maxOutputTokens?: number;
  fetcher: Fetcher;
}

export async function readOpenRouterReply(request: OpenRouterReplyRequest): Promise<void> {
  const { signal } = request;
  const client = new OpenRouterCore({
    apiKey: PLACEHOLDER_KEY,
    serverURL: OPENROUTER_API_BASE,
    httpClient: new HTTPClient({ fetcher: request.fetcher }),
    retryConfig: { strategy: 'none' },
  });
  const sent = await chatSend(
    client,
    {
      chatRequest: {
        model: request.route,
        messages: request.messages,
        stream: true,
        streamOptions: { includeUsage: true },
        ...(request.maxOutputTokens !== undefined ? { maxTokens: request.maxOutputTokens } : {}),
      },
    },
    { signal, retries: { strategy: 'none' } },
  );
  if (!sent.ok) throw sent.error;
  const events = sent.value;
  if (!(Symbol.asyncIterator in events))
    throw new Error('OpenRouter did not return a streaming chat response. Try again.');

  let text = '';
  let visible = false;
  let finishReason: string | undefined;
  let tokens: number | undefined;
  // The library parses one event each time the loop asks for the next: a
  // delivery of many events is read in slices, with the page drawing and
  // taking input between them, instead of in one long task.
  let sliceStart = performance.now();
  try {
    for await (const event of events) {
      if (performance.now() - sliceStart >= SLICE_MS) {
        await yieldToPage();
        sliceStart = performance.now();
      }
      if (signal.aborted) throw stoppedError();
      if (event.error) throw new Error(`OpenRouter could not finish the reply (code ${event.error.code}).`);
      if (event.usage) tokens = event.usage.totalTokens;
      const choice = event.choices.find((candidate) => candidate.index === 0);
      if (!choice) continue;
      const content = choice.delta.content;
      if (typeof content === 'string' && content !== '') {
        text += content;
        visible ||= hasVisibleText(content);
        request.onText(text);
      }
      if (choice.finishReason) finishReason = choice.finishReason;
    }
  } finally {
    if (tokens !== undefined) request.onUsage?.(tokens);
  }
  checkReplyEnding(visible, finishReason, signal);
}

// A reply as the service streams it, read entirely in the page by the warm-up.
const WARM_UP_TEXT = 'ready';
const WARM_UP_STREAM = [
  { choices: [{ index: 0, delta: { role: 'assistant', content: WARM_UP_TEXT }, finish_reason: null }] },
  { choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] },
]
  .map(
    (event) =>
      `data: ${JSON.stringify({ id: 'warm-up', object: 'chat.completion.chunk', created: 0, model: 'warm-up', ...event })}\n\n`,
  )
  .concat('data: [DONE]\n\n')
  .join('');

/**
 * Reads a canned reply through the library, with a fetcher that answers in the
 * page: the library builds its request and event validators on their first use,
 * which held the window for 85 to 160 ms as a first reply's request went out.
 * Resolves with the text read; nothing leaves the page.
 */
export async function warmOpenRouterClient(): Promise<string> {
  let read = '';
  await readOpenRouterReply({
    route: 'warm-up',
    messages: [{ role: 'user', content: WARM_UP_TEXT }],
    signal: new AbortController().signal,
    onText: (text) => (read = text),
    fetcher: async () =>
      new Response(WARM_UP_STREAM, { status: 200, headers: { 'Content-Type': 'text/event-stream' } }),
  });
  return read;
}
