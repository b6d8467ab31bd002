// What the task status card offers for one task, worked out apart from the
// component so the rules read as a table.
import type { ConversationTask, TaskStatus } from '../../data/tasks/taskRecords';

export const TASK_STATUS_LABELS: Record<
  TaskStatus,
  { label: string; color: 'primary' | 'warning' | 'success' | 'default' }
> = {
  working: { label: 'Working', color: 'primary' },
  needs_input: { label: 'Needs your input', color: 'warning' },
  blocked: { label: 'Blocked', color: 'warning' },
  complete: { label: 'Complete', color: 'success' },
  stopped: { label: 'Stopped', color: 'default' },
};

export interface TaskCardTerms {
  question: string;
  blocker: string;
  summary: string;
  nextStep: string;
  /** The owner can answer the task's question here. */
  answerable: boolean;
  /** "Retry task" or "Resume task" applies. */
  resumable: boolean;
  stoppable: boolean;
  /** Actions wait: the card is disabled, or busy with a task that needs nothing from the owner. */
  held: boolean;
}

export function taskCardTerms(task: ConversationTask, options: { busy: boolean; disabled: boolean }): TaskCardTerms {
  const question = task.question?.trim() ?? '';
  const blocker = task.blocker?.trim() ?? '';
  const answerable =
    task.status === 'needs_input' || ((task.status === 'blocked' || task.status === 'stopped') && question !== '');
  const working = task.status === 'working';
  return {
    question,
    blocker,
    summary: task.summary.trim(),
    nextStep: task.nextStep?.trim() ?? '',
    answerable,
    resumable: task.status === 'blocked' || task.status === 'stopped',
    stoppable: working || task.pendingRemoteRunId !== undefined,
    held: options.disabled || (options.busy && !working && !answerable),
  };
}

/** Element ids of one card: "brivet-task-" and the task id, URI-encoded. */
export function taskCardId(task: Pick<ConversationTask, 'id'>, part?: string): string {
  const base = `brivet-task-${encodeURIComponent(task.id)}`;
  return part === undefined ? base : `${base}-${part}`;
}

/** "14:05" in the local format, with the full date and time as its title; nothing for a bad time. */
export function updatedTime(updatedAt: string): { text: string; title: string } | undefined {
  const time = Date.parse(updatedAt);
  if (Number.isNaN(time)) return undefined;
  const date = new Date(time);
  return {
    text: date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' }),
    title: date.toLocaleString(),
  };
}
