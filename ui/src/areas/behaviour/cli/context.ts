// Who runs a command: the owner through the command socket (no context), or a
// Brivet answering an owner request through its reply's "brivet_cli" action.
import type { ChatScope, LocalChatMessage } from '../../data/journal/records';
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import type { BrivetConfiguration } from '../../data/workspace/types';

export interface BrivetCliContext {
  brivetId: string;
  /** The sender of the message being answered, given when that sender manages the Brivet. */
  requestActorId?: string;
  sourceMessageId: string;
  expectedBrivet?: BrivetConfiguration;
  scope: ChatScope;
  conversationId: string;
  /** The conversation up to and including the source message. */
  history: LocalChatMessage[];
  signal?: AbortSignal;
  trace?: RequestTraceContext | undefined;
  /** Posts the body as the Brivet's message of this turn. */
  send: (body: string) => void | Promise<void>;
  /** Deletes through the engine's moderated deletion; resolves with the number deleted. */
  delete: (messageIds: string[]) => Promise<number>;
}

export type CliRequest = Record<string, unknown>;
