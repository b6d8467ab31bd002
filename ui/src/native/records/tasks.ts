// The states of a remote run as the native side reports them.

export const REMOTE_RUN_STATUSES = [
  'starting',
  'running',
  'cancelling',
  'completed',
  'failed',
  'cancelled',
  'interrupted',
] as const;

export type RemoteRunStatus = (typeof REMOTE_RUN_STATUSES)[number];

/** The states in which the run may still be working on its host. */
export const UNFINISHED_REMOTE_RUN_STATUSES: readonly RemoteRunStatus[] = ['starting', 'running', 'cancelling'];
