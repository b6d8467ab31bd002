// The seam a reply turn plugs into: what a turn receives from the reply
// batch, and what it may do to the session while it runs.
import type { LocalChatMessage } from '../journal/records';
import type { BrivetDeletionRequest, BrivetDeletionResult } from './brivetDeletion';
import type { SessionDependencies } from './dependencies';
import type { ConversationContext, Delivery, ReceiptPatch, SessionState } from './types';

/** A discussion's reply budget as one of its deliveries sees it. */
export interface DiscussionBudget {
  repliesLeft(): number;
  /** Holds one reply before it is saved; false when none is left. */
  take(): boolean;
  /** A reply whose save failed hands its share back. */
  giveBack(): void;
}

/** The session as a running turn sees it. */
export interface TurnSession {
  /** The conversation without the person's sends that are not saved yet. */
  visibleHistory(): LocalChatMessage[];
  show(message: LocalChatMessage): void;
  remove(messageId: string): void;
  /** Saves a message of the turn; a failure stops the whole batch and passes on. */
  save(message: LocalChatMessage): Promise<void>;
  /** Sets the receipt's final status (or, before that, its reply message). */
  finish(patch: ReceiptPatch): void;
  /** Publishes a posted reply to the other Brivets as the next event of the chain. */
  publishReply(message: LocalChatMessage): void;
  setError(sentence: string | undefined): void;
  patchState(
    patch: Partial<Pick<SessionState, 'capabilities' | 'remoteRuns' | 'zeusRequests' | 'modelSetupRequest'>>,
  ): void;
  readonly shuttingDown: boolean;
  state(): SessionState;
  /** A Brivet's deletion, run in the session's moderation queue. */
  deleteForBrivet(request: BrivetDeletionRequest): Promise<BrivetDeletionResult>;
  /** The reply budget of the open discussion, in a discussion delivery. */
  readonly discussion?: DiscussionBudget;
  /** Opens a discussion of the event message flagged by this Brivet; false when none started. */
  startDiscussion(severity: number): boolean;
}

export interface ReplyTurnInput {
  /** The caller's context with the freshly read workspace. */
  context: ConversationContext;
  /** The event and the fresh record of the Brivet answering it. */
  delivery: Delivery;
  signal: AbortSignal;
  /** Call once the Brivet has acted in the chain. */
  acted: () => void;
  session: TurnSession;
  dependencies: SessionDependencies;
}

/** Settles once the receipt has its final status; model and tool failures end there, not here. */
export type ReplyTurn = (input: ReplyTurnInput) => Promise<void>;

/** Why a running batch was stopped when the page went away: coding runs on SSH hosts keep going. */
export const REMOTE_RUN_DETACHED = 'brivet:remote-run-detached';

/** Where a delivery ends while this build has no reply turn. */
export const REPLIES_UNAVAILABLE = 'Brivets cannot reply in this version of Brivet yet.';
