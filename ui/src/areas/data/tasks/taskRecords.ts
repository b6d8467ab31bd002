// What a task is: one owner request that one Brivet sees through in a direct
// conversation. The checks here guard the saved list: a record that breaks any
// rule stops every task operation of its scope rather than being repaired.
import { characterCount } from '../../../kit/text';
import { REMOTE_RUN_STATUSES, type RemoteRunStatus } from '../../../native/records/tasks';

export type TaskStatus = 'working' | 'needs_input' | 'blocked' | 'complete' | 'stopped';
export type TaskPhase = 'responding' | 'assessing' | 'checkpoint' | 'tool';
export type { RemoteRunStatus };

export interface ConversationTask {
  id: string;
  conversationId: string;
  brivetId: string;
  sourceMessageId: string;
  status: TaskStatus;
  summary: string;
  question?: string;
  blocker?: string;
  nextStep?: string;
  createdAt: string;
  updatedAt: string;
  steps: number;
  stalls: number;
  lastFingerprint?: string;
  lastResponseMessageId?: string;
  phase?: TaskPhase;
  notificationError?: string;
  dismissedAttentionId?: string;
  pendingJobId?: string;
  previousTaskId?: string;
  pendingRemoteRunId?: string;
  pendingRemoteFollowUp?: string;
  remoteRunHost?: string;
  remoteRunStatus?: RemoteRunStatus;
  remoteRunActivity?: string;
  remoteRunConnectionError?: string;
}

export const TASK_STATE_INVALID = 'Saved task state is invalid. It was preserved without running any work.';
export const TEXT_LIMIT = 8_000;

const STATUSES: readonly TaskStatus[] = ['working', 'needs_input', 'blocked', 'complete', 'stopped'];
const PHASES: readonly TaskPhase[] = ['responding', 'assessing', 'checkpoint', 'tool'];
const ATTENTION_ID = /^task-[a-z0-9]{1,7}-[a-z0-9]{1,7}$/;

type Rule = (value: unknown) => boolean;

const text =
  (limit: number, nonBlank = false): Rule =>
  (value) =>
    typeof value === 'string' && characterCount(value) <= limit && (!nonBlank || value.trim() !== '');
const oneOf =
  (values: readonly string[]): Rule =>
  (value) =>
    typeof value === 'string' && values.includes(value);
const count: Rule = (value) => Number.isSafeInteger(value) && (value as number) >= 0;
const timestamp: Rule = (value) => typeof value === 'string' && !Number.isNaN(Date.parse(value));

const REQUIRED: Record<string, Rule> = {
  id: text(4_096),
  conversationId: text(256, true),
  brivetId: text(256, true),
  sourceMessageId: text(256, true),
  status: oneOf(STATUSES),
  summary: text(TEXT_LIMIT),
  createdAt: timestamp,
  updatedAt: timestamp,
  steps: count,
  stalls: count,
};

const OPTIONAL: Record<string, Rule> = {
  question: text(TEXT_LIMIT, true),
  blocker: text(TEXT_LIMIT, true),
  nextStep: text(TEXT_LIMIT, true),
  lastFingerprint: text(TEXT_LIMIT),
  lastResponseMessageId: text(256),
  phase: oneOf(PHASES),
  notificationError: text(TEXT_LIMIT),
  dismissedAttentionId: (value) => typeof value === 'string' && ATTENTION_ID.test(value),
  pendingJobId: text(256),
  previousTaskId: text(4_096),
  pendingRemoteRunId: text(256),
  pendingRemoteFollowUp: text(256),
  remoteRunHost: text(256),
  remoteRunStatus: oneOf(REMOTE_RUN_STATUSES),
  remoteRunActivity: text(TEXT_LIMIT),
  remoteRunConnectionError: text(TEXT_LIMIT),
};

export function conversationTaskId(conversationId: string, sourceMessageId: string, brivetId: string): string {
  return JSON.stringify([conversationId, sourceMessageId, brivetId]);
}

/** The task as saved, or the invalid-state sentence. */
export function checkConversationTask(value: unknown): ConversationTask {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new Error(TASK_STATE_INVALID);
  const record = value as Record<string, unknown>;
  for (const [key, field] of Object.entries(record)) {
    const rule = REQUIRED[key] ?? OPTIONAL[key];
    if (!rule || (field !== undefined && !rule(field))) throw new Error(TASK_STATE_INVALID);
  }
  for (const [key, rule] of Object.entries(REQUIRED)) {
    if (!rule(record[key])) throw new Error(TASK_STATE_INVALID);
  }
  const task = record as unknown as ConversationTask;
  const valid =
    task.id === conversationTaskId(task.conversationId, task.sourceMessageId, task.brivetId) &&
    task.previousTaskId !== task.id &&
    (task.status !== 'needs_input' || task.question !== undefined) &&
    (task.status !== 'blocked' || task.blocker !== undefined);
  if (!valid) throw new Error(TASK_STATE_INVALID);
  return task;
}

/**
 * Names one state of a task: two 32-bit hashes (FNV-1a and djb2 with XOR)
 * over the UTF-16 code units of [id, status, question or blocker or summary].
 */
export function taskAttentionId(
  task: Pick<ConversationTask, 'id' | 'status' | 'question' | 'blocker' | 'summary'>,
): string {
  const source = JSON.stringify([task.id, task.status, task.question ?? task.blocker ?? task.summary]);
  let fnv = 2166136261;
  let djb = 5381;
  for (let index = 0; index < source.length; index += 1) {
    const unit = source.charCodeAt(index);
    fnv = Math.imul(fnv ^ unit, 16777619) >>> 0;
    djb = (Math.imul(djb, 33) ^ unit) >>> 0;
  }
  return `task-${fnv.toString(36)}-${djb.toString(36)}`;
}

export function isAttentionDismissed(task: ConversationTask): boolean {
  return task.status === 'blocked' && task.dismissedAttentionId === taskAttentionId(task);
}

/** A task in a state nothing more happens to on its own. */
export function isFinalTask(task: ConversationTask): boolean {
  return task.status === 'complete' || task.status === 'stopped' || isAttentionDismissed(task);
}
