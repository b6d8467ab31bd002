// How a turn ends once its answer is decided: the reply message is saved in
// its final form before anything else learns of it, then shown, published to
// the other Brivets when it is a plain reply, and the receipt set. A first
// answer that flags the event for a discussion ends the turn here too.
import { errorSentence } from '../../../kit/errorSentence';
import { throwIfAborted } from '../../../kit/stopping';
import { DISCUSSION_NOT_STARTED, FLAGGED_FOR_DISCUSSION } from './discussionTexts';
import { DISCUSSION_LIMIT } from './finalDecisionTexts';
import type { FinalDecision } from './finalDecision';
import { endWithoutPublicReply, postingPlan } from './turnOutcome';
import type { RunningTurn } from './runningTurn';

async function endSilently(turn: RunningTurn, reason: string): Promise<void> {
  const ending = endWithoutPublicReply(turn.actions, reason, turn.brivet.displayName, turn.shown);
  if (ending.message) {
    await turn.saveReply({
      status: 'complete',
      body: ending.message.body,
      ...(ending.message.error !== undefined ? { error: ending.message.error } : {}),
      ...(ending.message.deleted ? { deleted: true } : {}),
    });
    if (ending.removeFromView) turn.session.remove(turn.reply.id);
    else turn.session.show(turn.reply);
  }
  turn.session.finish({
    status: ending.receipt.status,
    ...(ending.receipt.reason !== undefined ? { reason: ending.receipt.reason } : {}),
    ...(ending.message && !ending.message.deleted ? { responseMessageId: turn.reply.id } : {}),
  });
}

async function post(turn: RunningTurn, decision: Extract<FinalDecision, { kind: 'post' }>): Promise<void> {
  const { session, dependencies } = turn;
  const plan = postingPlan(decision, turn.actions, turn.event.depth);
  // Replies running side by side in a discussion share its budget: one is held before saving.
  const budget = turn.discussionDelivery && !plan.deleted ? session.discussion : undefined;
  if (budget && !budget.take()) {
    await endSilently(turn, DISCUSSION_LIMIT);
    return;
  }
  try {
    await turn.saveReply({ status: 'complete', body: plan.body, ...(plan.deleted ? { deleted: true } : {}) });
  } catch (error) {
    budget?.giveBack();
    throw error;
  }
  turn.input.acted();
  if (!plan.deleted) session.show(turn.reply);
  else if (turn.shown) session.remove(turn.reply.id);
  if (decision.posted === 'zeus') {
    session.patchState({
      zeusRequests: {
        ...session.state().zeusRequests,
        [turn.reply.id]: { brivetId: turn.brivet.id, status: 'pending' },
      },
    });
  }
  if (plan.publish) session.publishReply(turn.reply);
  session.finish({
    status: plan.receipt.status,
    ...(plan.receipt.reason !== undefined ? { reason: plan.receipt.reason } : {}),
    responseMessageId: turn.reply.id,
  });
  const { directMessage } = decision;
  if (directMessage && dependencies.dm) {
    try {
      await dependencies.dm(
        turn.context,
        turn.brivet.id,
        directMessage.recipientId,
        directMessage.body,
        plan.directMessageRemaining,
      );
    } catch (error) {
      session.setError(`Agent DM delivery failed: ${errorSentence(error)}`);
    }
  }
}

export async function endTurnWithDecision(turn: RunningTurn, decision: FinalDecision): Promise<void> {
  if (decision.kind === 'silent') await endSilently(turn, decision.reason);
  else await post(turn, decision);
}

/** A flag asks for a discussion instead of a reply: the working reply goes and the discussion opens. */
export async function endWithDiscussionFlag(turn: RunningTurn, severity: number): Promise<void> {
  if (turn.shown) {
    await turn.saveReply({ status: 'complete', body: '', deleted: true });
    turn.session.remove(turn.reply.id);
  }
  throwIfAborted(turn.signal);
  const started = turn.session.startDiscussion(severity);
  if (started) turn.input.acted();
  turn.session.finish(
    started
      ? { status: 'acted', reason: FLAGGED_FOR_DISCUSSION }
      : { status: 'silent', reason: DISCUSSION_NOT_STARTED },
  );
}
