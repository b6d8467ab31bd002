// What starts a reply batch: the event message, in its conversation's context.
import type { LocalChatMessage } from '../../data/journal/records';
import type { OpenDiscussion } from './discussions';
import type { ConversationContext } from '../../data/conversations/types';

export interface ReplyRequest {
  context: ConversationContext;
  message: LocalChatMessage;
  /** Limits the batch to one Brivet (a retry). */
  onlyBrivetId?: string;
  /** A fresh key makes fresh receipts for an event already delivered. */
  attemptKey?: string;
  /** The Brivet whose task is reviewed: it may act again on the chain's person message. */
  reviewedBrivetId?: string;
  /** The Brivet the owner asked to answer again: it may act again on this event. */
  retriedBrivetId?: string;
  /** The task whose loop this batch resumes. */
  taskReviewId?: string;
  /** The open discussion this batch runs in. */
  discussion?: OpenDiscussion;
}
