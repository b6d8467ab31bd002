// A turn that could not finish keeps the journal truthful: its reply is saved
// failed or interrupted with the reason, never left looking done; a refused
// usage reservation blocks the receipt instead of failing it; and any failure
// that is not a stop goes to runtime recovery.
import { DISCUSSION_REPLY_STOPPED } from './discussionTexts';
import { errorSentence } from '../../../kit/errorSentence';
import { requiresModelSetup } from './modelSetup';
import { recordRuntime } from './runtimeRecords';
import { recoverRuntime, type RecoveryHost } from './runtimeRecovery';
import { REMOTE_RUN_DETACHED } from './replyTurn';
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

async function recover(turn: RunningTurn, error: unknown): Promise<void> {
  const { session, dependencies } = turn;
  const host: RecoveryHost = {
    dependencies,
    save: (message) => session.save(message),
    show: (message) => session.show(message),
  };
  try {
    await recoverRuntime(host, turn.context, turn.brivet, turn.event.message, error, turn.signal);
  } catch (failure) {
    session.setError(`Error recovery failed: ${errorSentence(failure)}`);
  }
}

/** A refused reservation: what the turn already confirmed stays, and the receipt is blocked. */
async function blockForUsage(turn: RunningTurn, error: unknown): Promise<void> {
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
  await recover(turn, error);
}

export async function failTurn(turn: RunningTurn, error: unknown): Promise<void> {
  const { session, signal, brivet } = turn;
  clearCapability(turn);
  // The page is closing while a coding run continues on its host: the next page marks the reply.
  if (session.shuttingDown && signal.reason === REMOTE_RUN_DETACHED) return;

  if (isUsageDenied(error) && !signal.aborted && !turn.saveFailure) {
    await blockForUsage(turn, error);
    return;
  }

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

  if (turn.context.task === undefined && !turn.saveFailure && !stopped) await recover(turn, error);

  if (!turn.saveFailure && !stopped && turn.model?.firstAttemptNeedsSetup && requiresModelSetup(error)) {
    session.patchState({ modelSetupRequest: { messageId: turn.reply.id, model: brivet.soul } });
  }
}
