// One reply of one model, once the model and its route are chosen: a local
// server through the native command, Featherless and OpenRouter through the
// native relay. A request made for a Brivet is bracketed by a usage
// reservation, and traced before it leaves when the caller asks for traces.
import { localSoul } from '../catalog';
import { recordRequestTrace, type RequestTraceContext } from '../journal/requestTraces';
import { withUsagePermit } from '../usage';
import type { UsageContext, UsagePermit } from '../native/records/usage';
import { inputTokenEstimate, type ChatMessage } from './chatMessages';
import { readFeatherlessStream } from './featherlessStream';
import { localReply } from './localReply';
import { cliSoulKind, hostedProviderFor } from './modelIds';
import { hostTransport, nativeChatFetcher, type ChatTransport, type RequestRecorder } from './nativeFetcher';

export const CLI_SOUL_NEEDS_USAGE = 'CLI souls require a Brivet usage context.';
export const CLI_SOULS_UNAVAILABLE = 'Command-line souls are unavailable in this version of Brivet.';

/** Who a request is made for, as admission and the trace store read it. */
export interface ReplyUsage extends UsageContext {
  trace?: RequestTraceContext;
}

export interface StreamReplyRequest {
  model: string;
  route: string;
  requestId: string;
  messages: ChatMessage[];
  signal: AbortSignal;
  onText: (text: string) => void;
  onUsage?: (tokens: number) => void;
  onRequest?: RequestRecorder;
  usage?: ReplyUsage;
  /** Set once the reservation is made, or by a caller that holds one. */
  permit?: UsagePermit | null;
  maxOutputTokens?: number;
  transport?: ChatTransport;
}

function recorderFor(request: StreamReplyRequest): RequestRecorder | undefined {
  if (request.onRequest) return request.onRequest;
  const { usage } = request;
  const trace = usage?.trace;
  if (!usage || !trace) return undefined;
  return (traced) => recordRequestTrace(usage.scope, trace, traced);
}

export async function streamOpenRouterReply(request: StreamReplyRequest): Promise<void> {
  const onRequest = recorderFor(request);
  const { model, usage } = request;

  if (cliSoulKind(model)) {
    if (!usage) throw new Error(CLI_SOUL_NEEDS_USAGE);
    // Coding agents answer as souls once their runner is part of the app.
    throw new Error(CLI_SOULS_UNAVAILABLE);
  }

  if (usage) {
    const { scope, brivet, eventType, channelId, conversationKind, event } = usage;
    await withUsagePermit(
      { scope, brivet, eventType, channelId, conversationKind, event },
      {
        requestId: request.requestId,
        action: 'model',
        target: model,
        inputTokens: inputTokenEstimate(request.messages),
      },
      (permit, maxOutputTokens, reportTokens) =>
        streamOpenRouterReply({
          ...request,
          usage: undefined,
          onRequest,
          permit,
          maxOutputTokens,
          onUsage: (tokens) => {
            reportTokens(tokens);
            request.onUsage?.(tokens);
          },
        }),
    );
    return;
  }

  const local = localSoul(model);
  if (local) {
    const text = await localReply(local, request.messages, request.signal, {
      permit: request.permit,
      maxOutputTokens: request.maxOutputTokens,
      onUsage: request.onUsage,
      requestId: request.requestId,
      onRequest,
    });
    request.onText(text);
    return;
  }

  const provider = hostedProviderFor(model);
  const fetcher = nativeChatFetcher(
    model,
    request.requestId,
    request.transport ?? hostTransport,
    request.permit,
    onRequest,
  );
  const reading = { signal: request.signal, onText: request.onText, onUsage: request.onUsage };
  if (provider.name === 'Featherless') {
    const response = await fetcher(provider.chatEndpoint, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        model: request.route,
        messages: request.messages,
        stream: true,
        ...(request.maxOutputTokens !== undefined ? { max_completion_tokens: request.maxOutputTokens } : {}),
      }),
      signal: request.signal,
    });
    await readFeatherlessStream(response, reading);
    return;
  }
  // The client library is large: it is loaded only when an OpenRouter reply is asked for.
  const { readOpenRouterReply } = await import('./openRouterStream');
  await readOpenRouterReply({
    ...reading,
    route: request.route,
    messages: request.messages,
    maxOutputTokens: request.maxOutputTokens,
    fetcher,
  });
}
