// Replies from a model server on this machine (Ollama, transformers serve):
// one non-streaming chat request through the native side, which checks
// everything again and reaches only loopback servers.
import type { LocalSoul } from '../../data/catalog/localSouls';
import type { TracedRequest } from '../../data/journal/requestTraces';
import { invoke } from '../../../native';
import type { LocalModelMessage } from '../../../native/nativeRecords';
import { errorMessage } from '../../../kit/errorMessage';
import { raceSignal } from '../../../kit/stopping';
import type { UsagePermit } from '../../../native/records/usage';
import { localEndpoint } from '../../data/catalog/localEndpoint';

export interface LocalReplyOptions {
  permit?: UsagePermit | null;
  maxOutputTokens?: number;
  onUsage?: (tokens: number) => void;
  requestId?: string;
  onRequest?: (request: TracedRequest) => Promise<void> | void;
}

export async function localReply(
  soul: LocalSoul,
  messages: LocalModelMessage[],
  signal: AbortSignal,
  options: LocalReplyOptions = {},
): Promise<string> {
  if (signal.aborted) throw signal.reason;
  const endpoint = localEndpoint(soul.endpoint);
  const body = {
    model: soul.model,
    messages,
    stream: false,
    ...(options.maxOutputTokens !== undefined ? { max_tokens: options.maxOutputTokens } : {}),
  };
  await options.onRequest?.({
    requestId: options.requestId ?? options.permit?.requestId ?? crypto.randomUUID(),
    model: soul.id,
    provider: 'Local model',
    transport: 'http',
    endpoint: `${endpoint.replace(/\/+$/, '')}/chat/completions`,
    body: structuredClone(body),
  });
  if (signal.aborted) throw signal.reason;
  // The native exchange is not cancelled by a stop: it ends by itself, and its answer is dropped.
  const reply = await raceSignal(
    invoke('local_model_reply', {
      endpoint,
      model: soul.model,
      messages,
      soulId: soul.id,
      maxOutputTokens: options.maxOutputTokens as number,
      usage: options.permit as UsagePermit,
    }).catch((refusal: unknown) => {
      throw new Error(errorMessage(refusal));
    }),
    signal,
  );
  if (typeof reply.tokens === 'number') options.onUsage?.(reply.tokens);
  return reply.text;
}
