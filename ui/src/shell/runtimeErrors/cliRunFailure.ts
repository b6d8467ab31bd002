import type { AgentDone } from '../../native/nativeRecords';

const UNEXPECTED = 'An unexpected application error occurred.';
const CLI_RUN_FAILED = 'A workspace CLI run failed.';

/**
 * The error of a finished workspace command-line run that failed, or nothing.
 * Workflow runs and chief-of-staff jobs report their own outcome and are left out.
 */
export function cliRunFailure(done: Pick<AgentDone, 'runId' | 'code' | 'error'>): Error | undefined {
  if (done.runId.startsWith('workflow-') || done.runId.startsWith('chief-job-')) return undefined;
  const failed = Boolean(done.error) || (done.code !== 0 && done.code !== null);
  if (!failed) return undefined;
  return new Error(done.error || CLI_RUN_FAILED);
}

/**
 * The browser's word that some resize notifications wait for the next frame
 * (WebKit's, and Chrome's older one). It comes as an error event without an
 * error, yet nothing failed and nothing is lost: every notification is still
 * delivered. Lists that measure their rows as a reply streams in raise it.
 */
const RESIZE_OBSERVER_NOTICE = /^ResizeObserver loop (completed with undelivered notifications|limit exceeded)/;

/**
 * What an uncaught error event stands for: its error, or a general one when it
 * carries none; nothing for the browser's resize notice, which is no failure.
 */
export function uncaughtError(event: Pick<ErrorEvent, 'error' | 'message'>): unknown {
  if (event.error == null && RESIZE_OBSERVER_NOTICE.test(event.message ?? '')) return undefined;
  return event.error ?? new Error(UNEXPECTED);
}
