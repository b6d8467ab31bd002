// The task a turn runs inside, as the turn's tools change it: read from the
// saved list at the moment of the change, so the loop's own fields stay.
import type { ConversationTask } from '../../data/tasks';
import type { RunningTurn } from './runningTurn';
import { TaskState, type TaskPatch } from './tasks/taskState';

/** The id of the task the turn runs inside, if any. */
export function turnTaskId(turn: Pick<RunningTurn, 'context'>): string | undefined {
  const task = turn.context.task;
  const id = typeof task === 'object' && task !== null ? (task as { id?: unknown }).id : undefined;
  return typeof id === 'string' ? id : undefined;
}

/**
 * Applies the patch `change` gives for the saved task (none: nothing is
 * saved). Without a running task nothing happens; a missing task fails.
 */
export async function changeTurnTask(
  turn: Pick<RunningTurn, 'context' | 'dependencies'>,
  change: (task: ConversationTask) => TaskPatch | undefined,
): Promise<void> {
  const id = turnTaskId(turn);
  if (id === undefined) return;
  const state = new TaskState(turn.context.scope, turn.context.conversation.id, turn.dependencies);
  const task = await state.byId(id);
  const patch = task && change(task);
  if (!task || patch) await state.patch(id, patch ?? {});
}
