// The states of a remote run as the native side reports them.

export type RemoteRunStatus =
  'starting' | 'running' | 'cancelling' | 'completed' | 'failed' | 'cancelled' | 'interrupted';
