// The remote runs a turn's coding tools start: each must answer this very
// turn, and the session shows and follows it so that a relaunch finds it. A
// task the turn runs inside keeps the run's last known state, so that after a
// relaunch it waits for that run instead of repeating the step.
import {
  isRemoteRunSettled,
  readRemoteRunView,
  RemoteRunUncertainError,
  type RemoteRunView,
} from '../remote/remoteRuns';
import { errorSentence } from '../../../kit/errorSentence';
import type { FollowedRemoteRuns, RunningTurn } from './runningTurn';
import { changesTask, remoteTaskPatch } from './tasks/remoteResults';
import { changeTurnTask, turnTaskId } from './turnTask';

export const REMOTE_RUN_MISMATCH = 'The remote run does not match this saved tool request.';

const CONFIRMED: ReadonlySet<string> = new Set(['completed', 'failed', 'cancelled']);

function answersTurn(turn: RunningTurn, run: RemoteRunView): boolean {
  return (
    run.brivetId === turn.brivet.id &&
    run.conversationId === turn.context.conversation.id &&
    run.sourceMessageId === turn.event.message.id &&
    run.responseMessageId === turn.reply.id &&
    run.taskId === turnTaskId(turn)
  );
}

/** A working task takes the run's fields, waiting in phase "tool" on this reply, when any of them changed. */
function takeRunFields(turn: RunningTurn, run: RemoteRunView): Promise<void> {
  return changeTurnTask(turn, (task) => {
    const fields = remoteTaskPatch(run);
    if (task.status !== 'working' || !changesTask(task, fields)) return undefined;
    return { ...fields, phase: 'tool', lastResponseMessageId: turn.reply.id };
  });
}

export interface TurnRemoteRuns extends FollowedRemoteRuns {
  onRemoteRun: (value: unknown) => void;
  /** The turn the updates answer: its context already carries `onRemoteRun`, so it is named once built. */
  follow: (turn: RunningTurn) => void;
  /** The turn ended: the session's poll takes its runs over. */
  release: () => void;
}

/**
 * The turn's handler of its tool's remote run updates, and the release of the
 * runs it followed once the turn ends (the session's poll takes them over).
 */
export function remoteRunFollowing(): TurnRemoteRuns {
  let followed: RunningTurn | undefined;
  // Updates only come from the turn's own tool calls, after `follow`.
  const turn = (): RunningTurn => followed!;
  const started = new Map<string, () => void>();
  // The last known state of every run this turn started, in the order they started.
  const latest = new Map<string, RemoteRunView>();
  // Task saves in the order the updates came, never two at once.
  let taskChanges: Promise<void> = Promise.resolve();
  return {
    follow(current) {
      followed = current;
    },
    onRemoteRun(value) {
      const current = turn();
      const run = readRemoteRunView(value);
      if (!answersTurn(current, run)) throw new Error(REMOTE_RUN_MISMATCH);
      if (!started.has(run.runId)) {
        started.set(run.runId, current.session.remoteRunStarted?.(run, current.context) ?? (() => undefined));
      }
      latest.set(run.runId, run);
      const { remoteRuns } = current.session.state();
      current.session.patchState({ remoteRuns: { ...remoteRuns, [run.runId]: run } });
      if (turnTaskId(current) === undefined) return;
      taskChanges = taskChanges
        .then(() => takeRunFields(current, run))
        .catch((error: unknown) => current.session.setError(errorSentence(error)));
    },
    async toolFinished(stopped) {
      await taskChanges;
      if (stopped) return;
      await changeTurnTask(turn(), (task) =>
        task.pendingRemoteRunId !== undefined &&
        started.has(task.pendingRemoteRunId) &&
        task.remoteRunStatus !== undefined &&
        CONFIRMED.has(task.remoteRunStatus)
          ? { pendingRemoteRunId: undefined, remoteRunConnectionError: undefined }
          : undefined,
      );
    },
    of(error, stopped) {
      if (error instanceof RemoteRunUncertainError) return error;
      if (stopped) return undefined;
      const open = [...latest.values()].findLast((run) => !isRemoteRunSettled(run) || run.status === 'interrupted');
      return open && new RemoteRunUncertainError(open);
    },
    async blockTask(error) {
      await taskChanges;
      const current = turn();
      const id = turnTaskId(current);
      if (id === undefined || !current.session.blockTask) return;
      let working = false;
      await changeTurnTask(current, (task) => {
        working = task.status === 'working';
        if (!working || !answersTurn(current, error.run)) return undefined;
        return { ...remoteTaskPatch(error.run), lastResponseMessageId: current.reply.id };
      });
      if (working) await current.session.blockTask(current.context, id, error.message);
    },
    release() {
      for (const release of started.values()) release();
      started.clear();
    },
  };
}
