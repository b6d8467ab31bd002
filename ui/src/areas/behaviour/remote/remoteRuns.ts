// What the interface knows of a coding run on an SSH host: the view the
// native side keeps of it, when it counts as settled, and the error that
// marks an outcome nobody could confirm.
import type { RemoteRunStatus } from '../../data/tasks/taskRecords';
import { REMOTE_RUN_STATUSES, UNFINISHED_REMOTE_RUN_STATUSES } from '../../../native/records/tasks';

export interface RemoteRunView {
  runId: string;
  brivetId: string;
  conversationId?: string;
  sourceMessageId?: string;
  responseMessageId?: string;
  taskId?: string;
  host: string;
  path?: string;
  agent: string;
  status: RemoteRunStatus;
  output?: string;
  error?: string;
  activity?: string;
  connectionError?: string;
  /** Milliseconds since the Unix epoch, as the native record keeps them. */
  createdAt: number;
  updatedAt: number;
}

const REQUIRED_TEXT = ['runId', 'brivetId', 'host', 'agent'] as const;
const REQUIRED_TIMES = ['createdAt', 'updatedAt'] as const;
const OPTIONAL_TEXT = [
  'conversationId',
  'sourceMessageId',
  'responseMessageId',
  'taskId',
  'path',
  'output',
  'error',
  'activity',
  'connectionError',
] as const;

/** A run view as the native side answers it; throws when a field the engine reads is malformed. */
export function readRemoteRunView(value: unknown): RemoteRunView {
  const record = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : undefined;
  const valid =
    record !== undefined &&
    REQUIRED_TEXT.every((key) => typeof record[key] === 'string' && record[key] !== '') &&
    REQUIRED_TIMES.every((key) => Number.isSafeInteger(record[key]) && (record[key] as number) >= 0) &&
    OPTIONAL_TEXT.every(
      (key) => record[key] === undefined || record[key] === null || typeof record[key] === 'string',
    ) &&
    (REMOTE_RUN_STATUSES as readonly unknown[]).includes(record.status);
  if (!valid) throw new Error('The saved remote run has invalid fields.');
  const view: Record<string, unknown> = {};
  for (const key of [...REQUIRED_TEXT, ...OPTIONAL_TEXT, 'status'] as const) {
    if (typeof record[key] === 'string') view[key] = record[key];
  }
  for (const key of REQUIRED_TIMES) view[key] = record[key];
  return view as unknown as RemoteRunView;
}

/** Settled for display; "interrupted" is settled yet its outcome is not confirmed. */
export function isRemoteRunSettled(run: Pick<RemoteRunView, 'status'>): boolean {
  return !UNFINISHED_REMOTE_RUN_STATUSES.includes(run.status);
}

/** A run whose tool may still be working on the host: nothing may count it as done. */
export class RemoteRunUncertainError extends Error {
  constructor(readonly run: RemoteRunView) {
    super(
      `The remote run outcome is not confirmed. Check the existing run on ${run.host} or stop it before continuing. ${run.error ?? ''}`.trim(),
    );
    this.name = 'RemoteRunUncertainError';
  }
}

/** Whether a shown run may still be asked to stop: it started or runs on its host, and no stop was asked yet. */
export function isRemoteRunStoppable(run: Pick<RemoteRunView, 'status'>): boolean {
  return run.status === 'starting' || run.status === 'running';
}

/**
 * The shown runs (a session's `remoteRuns`, by run id) that may still be
 * stopped; only those answering `replyId` when it is given.
 */
export function stoppableRemoteRuns(remoteRuns: Record<string, unknown>, replyId?: string): RemoteRunView[] {
  return Object.values(remoteRuns).filter(
    (run): run is RemoteRunView =>
      typeof run === 'object' &&
      run !== null &&
      typeof (run as RemoteRunView).runId === 'string' &&
      isRemoteRunStoppable(run as RemoteRunView) &&
      (replyId === undefined || (run as RemoteRunView).responseMessageId === replyId),
  );
}
