// The remote runs a turn's coding tools start: each must answer this very
// turn, and the session shows and follows it so that a relaunch finds it.
import { readRemoteRunView, type RemoteRunView } from '../remote/remoteRuns';
import type { RunningTurn } from './runningTurn';

export const REMOTE_RUN_MISMATCH = 'The remote run does not match this saved tool request.';

function taskIdOf(task: unknown): string | undefined {
  const id = typeof task === 'object' && task !== null ? (task as { id?: unknown }).id : undefined;
  return typeof id === 'string' ? id : undefined;
}

function answersTurn(turn: RunningTurn, run: RemoteRunView): boolean {
  return (
    run.brivetId === turn.brivet.id &&
    run.conversationId === turn.context.conversation.id &&
    run.sourceMessageId === turn.event.message.id &&
    run.responseMessageId === turn.reply.id &&
    run.taskId === taskIdOf(turn.context.task)
  );
}

/**
 * The turn's handler of its tool's remote run updates, and the release of the
 * runs it followed once the turn ends (the session's poll takes them over).
 */
export function remoteRunFollowing(turn: () => RunningTurn): {
  onRemoteRun: (value: unknown) => void;
  release: () => void;
} {
  const started = new Map<string, () => void>();
  return {
    onRemoteRun(value) {
      const current = turn();
      const run = readRemoteRunView(value);
      if (!answersTurn(current, run)) throw new Error(REMOTE_RUN_MISMATCH);
      if (!started.has(run.runId)) {
        started.set(run.runId, current.session.remoteRunStarted?.(run) ?? (() => undefined));
      }
      const { remoteRuns } = current.session.state();
      current.session.patchState({ remoteRuns: { ...remoteRuns, [run.runId]: run } });
    },
    release() {
      for (const release of started.values()) release();
      started.clear();
    },
  };
}
