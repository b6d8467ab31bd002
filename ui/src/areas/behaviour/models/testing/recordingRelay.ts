// A stand-in for the native relay in tests: it records every command the
// fetcher sends (the channel left out) and answers a start by playing
// scripted channel messages, so the real client library reads real bytes.
import type { ChatStreamEvent } from '../../../../native/nativeRecords';
import type { ChatChannel, ChatTransport } from '../nativeFetcher';

interface TestChannel extends ChatChannel {
  deliver(message: ChatStreamEvent): void;
  closed: boolean;
}

export interface RelayCall {
  name: string;
  args: Record<string, unknown>;
}

/** What the relay does for one start: send messages, then settle like the command. */
export type RelayScript = (
  args: Record<string, unknown>,
  send: (message: ChatStreamEvent) => void,
  call: number,
) => Promise<unknown>;

export interface RecordingRelay {
  transport: ChatTransport;
  calls: RelayCall[];
  starts(): Record<string, unknown>[];
  /** Channels the fetcher opened and has not closed: none may outlive its stream. */
  openChannels(): number;
}

export function recordingRelay(script: RelayScript): RecordingRelay {
  const calls: RelayCall[] = [];
  let startCount = 0;
  const channels: TestChannel[] = [];
  const invoke = async (name: string, args: object): Promise<unknown> => {
    const { onEvent, ...rest } = args as { onEvent?: TestChannel };
    calls.push({ name, args: JSON.parse(JSON.stringify(rest)) as Record<string, unknown> });
    if (name !== 'openrouter_chat_start') return null;
    const channel = onEvent!;
    return script(args as Record<string, unknown>, (message) => channel.deliver(message), startCount++);
  };
  return {
    transport: {
      invoke,
      channel: (onMessage) => {
        const channel: TestChannel = {
          closed: false,
          close: () => void (channel.closed = true),
          deliver: (message) => {
            if (!channel.closed) onMessage(message);
          },
        };
        channels.push(channel);
        return channel;
      },
    },
    calls,
    starts: () => calls.filter((call) => call.name === 'openrouter_chat_start').map((call) => call.args),
    openChannels: () => channels.filter((channel) => !channel.closed).length,
  };
}

const encoder = new TextEncoder();

/** A server-sent event stream of OpenRouter chat chunks, one per piece, as the relay forwards it. */
export function openRouterEvents(
  pieces: readonly string[],
  ending: { finishReason?: string | null; totalTokens?: number; done?: boolean } = {},
): ChatStreamEvent[] {
  const { finishReason = 'stop', totalTokens, done = true } = ending;
  const chunk = (delta: Record<string, unknown>, finish: string | null, usage?: Record<string, number>) =>
    `data: ${JSON.stringify({
      id: 'gen-1',
      object: 'chat.completion.chunk',
      created: 1,
      model: 'openai/gpt-5',
      choices: [{ index: 0, delta, finish_reason: finish }],
      ...(usage ? { usage } : {}),
    })}\n\n`;
  const text = pieces.map((piece) => chunk({ role: 'assistant', content: piece }, null)).join('');
  const usage =
    totalTokens === undefined ? undefined : { prompt_tokens: 1, completion_tokens: 1, total_tokens: totalTokens };
  const last = finishReason === null ? '' : chunk({}, finishReason, usage);
  const bytes = [...encoder.encode(`${text}${last}${done ? 'data: [DONE]\n\n' : ''}`)];
  const messages: ChatStreamEvent[] = [{ type: 'headers', status: 200 }];
  for (let at = 0; at < bytes.length; at += 32_768)
    messages.push({ type: 'chunk', data: bytes.slice(at, at + 32_768) });
  if (done) messages.push({ type: 'done' });
  return messages;
}

/** A relay script that plays the messages and then completes like the command. */
export function plays(messages: readonly ChatStreamEvent[]): RelayScript {
  return async (_args, send) => {
    for (const message of messages) send(message);
    return null;
  };
}
