// How a turn ends once its answer is decided: the reply message it leaves in
// the journal, whether that reply goes on to the other Brivets, and the
// receipt's final status.
import { MAX_EVENT_DEPTH } from '../../data/conversations/events';
import type { FinalDecision } from './finalDecision';
import { CONTEXT_TOOLS_LABEL, TOOLS_WITHOUT_FOLLOW_UP } from './finalDecisionTexts';
import { isBlank } from '../../../kit/text';
import { turnReplyBody, type TurnActionState } from './turnActionState';
import type { DeliveryStatus } from '../../data/conversations/types';

export interface ReceiptOutcome {
  status: Extract<DeliveryStatus, 'silent' | 'responded' | 'acted'>;
  reason?: string;
}

export interface EndingWithoutReply {
  /** The reply message to save complete, or nothing when it never existed for anybody. */
  message?: { body: string; error?: string; deleted?: true };
  /** The reply was shown and must leave the screen. */
  removeFromView: boolean;
  receipt: ReceiptOutcome;
}

/** The turn ends without a public reply, for the given reason. */
export function endWithoutPublicReply(
  state: TurnActionState,
  reason: string,
  brivetName: string,
  replyShown: boolean,
): EndingWithoutReply {
  if (state.exchanges.length > 0) {
    return {
      message: { body: turnReplyBody(state), error: TOOLS_WITHOUT_FOLLOW_UP(brivetName) },
      removeFromView: false,
      receipt: { status: 'acted', reason },
    };
  }
  if (state.receipts.size > 0) {
    return { message: { body: turnReplyBody(state) }, removeFromView: false, receipt: { status: 'acted', reason } };
  }
  const ran = state.toolRan || state.label !== undefined;
  const receipt: ReceiptOutcome = ran
    ? { status: 'acted', reason: `${state.label ?? CONTEXT_TOOLS_LABEL} completed. ${reason}` }
    : { status: 'silent', reason };
  if (!replyShown && !ran) return { removeFromView: false, receipt };
  return { message: { body: '', deleted: true }, removeFromView: true, receipt };
}

export interface PostingPlan {
  body: string;
  /** Only a silent direct message with nothing else to show posts nothing visible. */
  deleted: boolean;
  /** The reply becomes the next event of the chain. */
  publish: boolean;
  receipt: ReceiptOutcome;
  /** Hops a direct message sent now may still travel. */
  directMessageRemaining: number;
}

export function postingPlan(
  decision: Extract<FinalDecision, { kind: 'post' }>,
  state: TurnActionState,
  eventDepth: number,
  discussion?: { repliesLeft: number },
): PostingPlan {
  const { posted, text } = decision;
  const body = turnReplyBody(state, text);
  const deleted = isBlank(body);
  const carriesAction = posted !== 'reply' && posted !== 'dm';
  const acted = posted === 'dm' || posted === 'deletion' || posted === 'zeus' || posted === 'cli' || state.toolRan;
  return {
    body,
    deleted,
    publish: !deleted && !carriesAction && !state.toolRan && (!discussion || discussion.repliesLeft > 0),
    receipt: {
      status: acted ? 'acted' : 'responded',
      ...(state.label !== undefined ? { reason: `${state.label} completed.` } : {}),
    },
    directMessageRemaining: MAX_EVENT_DEPTH - eventDepth - 1,
  };
}
