// A turn that could not finish keeps the journal truthful: its reply is saved
// failed or interrupted with the reason, never left looking done; a refused
// usage reservation blocks the receipt instead of failing it. What follows the
// failure is the driver's to run: runtime recovery for any failure that is
// not a stop, and the model setup the view opens.
import { DISCUSSION_REPLY_STOPPED } from './discussionTexts';
import { errorSentence } from '../../../kit/errorSentence';
import { requiresModelSetup } from './modelSetup';
import { recordRuntime } from './runtimeRecords';
import { REMOTE_RUN_DETACHED } from './replyTurn';
import type { ModelSetupRequest } from '../../data/conversations/types';
import { turnReplyBody } from './turnActionState';
import type { ReplyPatch, RunningTurn } from './runningTurn';

export const REPLY_STOPPED_EARLY = 'Reply stopped before a final response was returned.';
export const EVALUATION_STOPPED = 'Event evaluation stopped.';
export const LOCAL_HISTORY_NOT_SAVED =
  'Local history could not be saved. Keep this window open and free disk space before continuing.';

function isUsageDenied(error: unknown): boolean {
  const seen = new Set<unknown>();
  let current = error;
  while (typeof current === 'object' && current !== null && !seen.has(current)) {
    if ((current as { name?: unknown }).name === 'UsageDenied') return true;
    seen.add(current);
    current = (current as { cause?: unknown }).cause;
  }
  return false;
}

function clearCapability(turn: RunningTurn): void {
  const { capabilities } = turn.session.state();
  if (!(turn.brivet.id in capabilities)) return;
  const { [turn.brivet.id]: _cleared, ...rest } = capabilities;
  turn.session.patchState({ capabilities: rest });
}

/** What the failed turn leaves to do once its reply and receipt are settled. */
export interface TurnFailure {
  /** Runtime recovery runs for the event message with the error. */
  recover: boolean;
  /** The model setup the view opens, asked for after any recovery. */
  modelSetupRequest?: ModelSetupRequest;
}

/** A refused reservation: what the turn already confirmed stays, the receipt is blocked, and recovery follows. */
async function blockForUsage(turn: RunningTurn, error: unknown): Promise<TurnFailure> {
  const { actions, session } = turn;
  const reason = errorSentence(error);
  const kept = actions.exchanges.length > 0 || actions.receipts.size > 0;
  if (turn.shown) {
    const patch: ReplyPatch = kept
      ? {
          status: 'complete',
          body: turnReplyBody(actions),
          ...(actions.exchanges.length > 0
            ? { error: `${turn.brivet.displayName}’s follow-up was blocked: ${reason}. The tool results are saved.` }
            : {}),
        }
      : { status: 'complete', body: '', deleted: true };
    try {
      await turn.saveReply(patch);
    } catch {
      // The receipt below still says why nothing more was posted.
    }
    if (!kept) session.remove(turn.reply.id);
  }
  session.finish({ status: 'blocked', reason, ...(turn.shown && kept ? { responseMessageId: turn.reply.id } : {}) });
  return { recover: true };
}

export async function failTurn(turn: RunningTurn, error: unknown): Promise<TurnFailure> {
  const { session, signal, brivet } = turn;
  clearCapability(turn);
  // The page is closing while a coding run continues on its host: the next page marks the reply.
  if (session.shuttingDown && signal.reason === REMOTE_RUN_DETACHED) return { recover: false };

  if (isUsageDenied(error) && !signal.aborted && !turn.saveFailure) return await blockForUsage(turn, error);

  const stopped = signal.aborted && !turn.saveFailure;
  const reason = turn.saveFailure
    ? `Could not save the reply: ${errorSentence(turn.saveFailure.cause)}`
    : stopped
      ? turn.discussionDelivery
        ? DISCUSSION_REPLY_STOPPED
        : turn.shown
          ? REPLY_STOPPED_EARLY
          : EVALUATION_STOPPED
      : errorSentence(error);
  session.finish({
    status: stopped ? 'interrupted' : 'failed',
    reason,
    ...(turn.shown ? { responseMessageId: turn.reply.id } : {}),
  });

  if (turn.shown) {
    const reply = turn.revise({ status: stopped ? 'interrupted' : 'failed', error: reason });
    session.show(reply);
    try {
      await session.save(reply);
    } catch {
      session.setError(LOCAL_HISTORY_NOT_SAVED);
    }
  } else if (!stopped) {
    session.setError(`${brivet.displayName} could not evaluate this message: ${reason}`);
  }

  if (turn.saveFailure) {
    try {
      await recordRuntime(turn.dependencies, turn.context, brivet, turn.event.message, 'runtime.error', {
        stage: 'storage',
        category: 'runtime',
        summary: 'Local chat persistence failed.',
      });
    } catch {
      // The journal could not be written; the reply's receipt already carries the reason.
    }
  }

  const needsSetup = !turn.saveFailure && !stopped && turn.model?.firstAttemptNeedsSetup && requiresModelSetup(error);
  return {
    recover: turn.context.task === undefined && !turn.saveFailure && !stopped,
    ...(needsSetup ? { modelSetupRequest: { messageId: turn.reply.id, model: brivet.soul } } : {}),
  };
}
