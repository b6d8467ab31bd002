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

/** What an uncaught error event stands for: its error, or a general one when it carries none. */
export function uncaughtError(event: Pick<ErrorEvent, 'error'>): unknown {
  return event.error ?? new Error(UNEXPECTED);
}
