// Following one saved remote run from the page until it settles. The native
// monitor talks to the host; this loop only reads what it saved.
import type { ChatScope } from '../../data/journal/records';
import { isRemoteRunSettled, RemoteRunUncertainError, type RemoteRunView } from './remoteRuns';
import { cancelRemoteRun, pollRemoteRun } from './runCalls';

/** The abort reason that leaves a run running at its host: the page is going away, not the user stopping. */
export const REMOTE_RUN_DETACHED = 'brivet:remote-run-detached';

const POLL_INTERVAL_MS = 1_500;
const CONNECTION_ERROR_LIMIT = 8_000;

/** Resolves after `milliseconds`, or rejects with the signal's reason as soon as it aborts. */
export function waitOrAbort(signal: AbortSignal, milliseconds: number): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(signal.reason);
      return;
    }
    const aborted = () => {
      clearTimeout(timer);
      reject(signal.reason);
    };
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', aborted);
      resolve();
    }, milliseconds);
    signal.addEventListener('abort', aborted, { once: true });
  });
}

export interface FollowOptions {
  cancel?: (scope: ChatScope, runId: string) => Promise<unknown>;
  poll?: (scope: ChatScope, runId: string) => Promise<RemoteRunView>;
  intervalMs?: number;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function settledError(run: RemoteRunView): Error {
  if (run.status === 'interrupted') return new RemoteRunUncertainError(run);
  return new Error(run.error || run.output || `The remote ${run.agent} run ${run.status}.`);
}

function sameRun(a: RemoteRunView, b: RemoteRunView): boolean {
  return a.runId === b.runId && a.brivetId === b.brivetId && a.host === b.host && a.path === b.path;
}

/** Follows the run until it settles: its output when it completed, else its error. */
export async function followRemoteRun(
  scope: ChatScope,
  run: RemoteRunView,
  signal: AbortSignal,
  onUpdate?: (run: RemoteRunView) => unknown,
  options: FollowOptions = {},
): Promise<string> {
  const cancel = options.cancel ?? cancelRemoteRun;
  const poll = options.poll ?? pollRemoteRun;
  const interval = options.intervalMs ?? POLL_INTERVAL_MS;
  let current = run;
  const stop = () => {
    if (signal.reason === REMOTE_RUN_DETACHED) return;
    if (isRemoteRunSettled(current) && current.status !== 'interrupted') return;
    cancel(scope, current.runId).catch(() => undefined);
  };
  if (signal.aborted) {
    stop();
    throw signal.reason;
  }
  signal.addEventListener('abort', stop, { once: true });
  try {
    for (;;) {
      if (onUpdate) await onUpdate(current);
      if (signal.aborted) throw signal.reason;
      if (isRemoteRunSettled(current)) {
        if (current.status === 'completed') return current.output ?? '';
        throw settledError(current);
      }
      await waitOrAbort(signal, interval);
      let polled: RemoteRunView;
      try {
        polled = await poll(scope, current.runId);
      } catch (error) {
        if (signal.aborted) throw signal.reason;
        current = {
          ...current,
          connectionError: Array.from(errorText(error)).slice(0, CONNECTION_ERROR_LIMIT).join(''),
        };
        continue;
      }
      if (!sameRun(polled, run)) throw new Error('The remote run identity changed.');
      current = polled;
    }
  } finally {
    signal.removeEventListener('abort', stop);
  }
}
