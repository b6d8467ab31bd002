// A fetch for the model client that never touches the network itself: the
// request's JSON body travels to the native relay (`openrouter_chat_start`)
// and the provider's response comes back as channel messages, turned into an
// HTTP response again here. Headers do not travel, so the client's
// placeholder key never leaves the page; the relay adds the real one.
import { catalogOrigins } from '../../data/catalog/catalogOrigins';
import type { TracedRequest } from '../../data/journal/requestTraces';
import { Channel, invoke } from '../../../native';
import type { CommandArgs } from '../../../native/commands';
import type { ChatStreamEvent } from '../../../native/nativeRecords';
import { stoppedError } from '../../../kit/stopping';
import type { UsagePermit } from '../../../native/records/usage';
import { hostedProviderFor, type HostedProvider } from './modelIds';

export type Fetcher = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

/** The one model route the client asks for replies without reasoning. */
export const REASONING_DISABLED_ROUTE = 'nousresearch/hermes-4-405b';

interface StartArguments {
  requestId: string;
  model: string;
  body: unknown;
  onEvent: ChatChannel;
  usage?: UsagePermit;
}

export interface ChatChannel {
  close(): void;
}

/** How the fetcher reaches the relay: a command call and a streaming channel. */
export interface ChatTransport {
  invoke(name: 'openrouter_chat_start', args: StartArguments): Promise<unknown>;
  invoke(name: 'openrouter_chat_cancel', args: { requestId: string }): Promise<unknown>;
  channel(onMessage: (message: ChatStreamEvent) => void): ChatChannel;
}

export const hostTransport: ChatTransport = {
  // The relay's channel is the host's own, so the arguments are the command map's.
  invoke: (name: 'openrouter_chat_start' | 'openrouter_chat_cancel', args: unknown) =>
    invoke(name, args as CommandArgs<'openrouter_chat_start'> & CommandArgs<'openrouter_chat_cancel'>),
  channel: (onMessage) => new Channel<ChatStreamEvent>(onMessage),
};

export type RequestRecorder = (request: TracedRequest) => Promise<void> | void;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

async function readBody(request: Request): Promise<Record<string, unknown>> {
  let body: unknown;
  try {
    body = JSON.parse(await request.text());
  } catch {
    body = undefined;
  }
  if (!isObject(body)) throw new Error('Invalid chat request.');
  return body;
}

/** The body in the form its provider takes. */
function providerBody(providerName: string, body: Record<string, unknown>): Record<string, unknown> {
  if (providerName === 'OpenRouter') {
    return { ...body, reasoning: { enabled: body.model !== REASONING_DISABLED_ROUTE, exclude: true } };
  }
  const { reasoning: _reasoning, stream_options: _options, max_tokens: maxTokens, ...rest } = body;
  return maxTokens === undefined ? rest : { ...rest, max_completion_tokens: maxTokens };
}

/**
 * Where the relay really sends a provider's chat requests: the configured
 * origin with the provider's chat path. A trace shows that address, not the
 * client's fixed one; without the origins, the client's address stands.
 */
async function relayEndpoint(provider: HostedProvider): Promise<string> {
  try {
    const origins = await catalogOrigins();
    const origin = provider.name === 'Featherless' ? origins.featherless : origins.openrouter;
    return origin + new URL(provider.chatEndpoint).pathname;
  } catch {
    return provider.chatEndpoint;
  }
}

export function nativeChatFetcher(
  model: string,
  requestId: string,
  transport: ChatTransport = hostTransport,
  permit?: UsagePermit | null,
  onRequest?: RequestRecorder,
  callerSignal?: AbortSignal,
): Fetcher {
  const provider = hostedProviderFor(model);
  return async (input, init) => {
    const request = input instanceof Request && init === undefined ? input : new Request(input, init);
    if (request.method !== 'POST' || request.url !== provider.chatEndpoint) {
      throw new Error(`Only ${provider.name} chat requests are supported.`);
    }
    const body = providerBody(provider.name, await readBody(request));
    // The client library hands over a clone of the request it made, whose
    // signal follows the caller's through signals nobody holds: the engine may
    // collect one of them, and a stop would then never reach the relay. The
    // caller's own signal, held for the reply's life, stops it too.
    const signals = callerSignal && callerSignal !== request.signal ? [request.signal, callerSignal] : [request.signal];
    if (anyAborted(signals)) throw stoppedError();
    if (onRequest) {
      const endpoint = await relayEndpoint(provider);
      if (anyAborted(signals)) throw stoppedError();
      await onRequest({ requestId, model, provider: provider.name, transport: 'http', endpoint, body });
    }
    if (anyAborted(signals)) throw stoppedError();
    return relay(provider.name, { requestId, model, body, permit }, transport, signals);
  };
}

const anyAborted = (signals: AbortSignal[]) => signals.some((signal) => signal.aborted);

interface RelayRequest {
  requestId: string;
  model: string;
  body: Record<string, unknown>;
  permit?: UsagePermit | null;
}

function relay(
  providerName: string,
  request: RelayRequest,
  transport: ChatTransport,
  signals: AbortSignal[],
): Promise<Response> {
  return new Promise<Response>((resolve, reject) => {
    let settled = false;
    let headersSeen = false;
    let bytes!: ReadableStreamDefaultController<Uint8Array>;
    const stream = new ReadableStream<Uint8Array>({
      start: (controller) => {
        bytes = controller;
      },
      cancel: () => stop(),
    });

    // The pieces of one delivery reach the reader as one piece: a batch of
    // many small pieces would otherwise cost the reader a read for each.
    let arrived: number[][] = [];
    const passOn = () => {
      if (arrived.length === 0) return;
      const pieces = arrived;
      arrived = [];
      let length = 0;
      for (const piece of pieces) length += piece.length;
      const joined = new Uint8Array(length);
      let at = 0;
      for (const piece of pieces) {
        joined.set(piece, at);
        at += piece.length;
      }
      bytes.enqueue(joined);
    };

    // Settles once: later messages, a late command completion or a second stop change nothing.
    const settle = (error?: Error) => {
      if (settled) return;
      settled = true;
      if (!error) passOn();
      for (const signal of signals) signal.removeEventListener('abort', stop);
      channel.close();
      if (error) {
        if (!headersSeen) reject(error);
        bytes.error(error);
      } else {
        bytes.close();
      }
    };
    function stop() {
      if (settled) return;
      transport.invoke('openrouter_chat_cancel', { requestId: request.requestId }).catch(() => {});
      settle(stoppedError());
    }

    const channel = transport.channel((message) => {
      if (settled) return;
      if (message.type === 'headers') {
        if (headersSeen) return;
        let response: Response;
        try {
          response = new Response(stream, { status: message.status, headers: { 'Content-Type': 'text/event-stream' } });
        } catch {
          settle(new Error(`${providerName} did not return a response.`));
          return;
        }
        headersSeen = true;
        resolve(response);
      } else if (message.type === 'chunk') {
        if (arrived.length === 0) queueMicrotask(() => !settled && passOn());
        arrived.push(message.data);
      } else if (headersSeen) {
        settle();
      } else {
        settle(new Error(`${providerName} did not return a response.`));
      }
    });

    for (const signal of signals) signal.addEventListener('abort', stop, { once: true });
    if (anyAborted(signals)) {
      stop();
      return;
    }
    transport
      .invoke('openrouter_chat_start', {
        requestId: request.requestId,
        model: request.model,
        body: request.body,
        onEvent: channel,
        ...(request.permit ? { usage: request.permit } : {}),
      })
      .then(
        () => settle(new Error(`${providerName} closed the response unexpectedly.`)),
        (refusal: unknown) =>
          settle(new Error(typeof refusal === 'string' ? refusal : `${providerName} connection failed.`)),
      );
  });
}
