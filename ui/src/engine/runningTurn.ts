// What a running reply turn carries between its preparation, its action
// loop, its ending and its failure path, and what one model step reads as.
import type { LocalChatMessage } from '../journal/records';
import type { BrivetConfiguration } from '../workspace/types';
import type { ReplyAction } from './actions';
import type { ReplyTurnInput, SessionDependencies, TurnSession } from './dependencies';
import type { TurnModel } from './modelStep';
import type { TurnActionState } from './turnActionState';
import type { ConversationContext, ConversationEvent } from './types';

/** The state of a running turn, shared by its preparation, its ending and its failure path. */
export interface RunningTurn {
  readonly input: ReplyTurnInput;
  readonly dependencies: SessionDependencies;
  readonly session: TurnSession;
  readonly brivet: BrivetConfiguration;
  readonly event: ConversationEvent;
  readonly context: ConversationContext;
  readonly signal: AbortSignal;
  readonly actions: TurnActionState;
  readonly discussionDelivery: boolean;
  reply: LocalChatMessage;
  /** The reply message has been saved and shown. */
  shown: boolean;
  /** The first save of the turn that failed. */
  saveFailure?: { cause: unknown };
  model?: TurnModel;
  /** Saves a message of the turn; the first failure is remembered and every failure passes on. */
  save(message: LocalChatMessage): Promise<void>;
  /** A coding tool has its result: a remote run this turn started no longer holds the running task. */
  remoteToolFinished?(stopped: boolean): Promise<void>;
}

export interface StepRead {
  /** The step's text, normalised. */
  text: string;
  document?: Record<string, unknown>;
  action?: ReplyAction;
}
