// How a finished remote run lands in a conversation: the fields a waiting
// task keeps of it, which saved run counts for a reply, and the transcript
// line that turns from "Running…" into the run's outcome.
import { TEXT_LIMIT, type ConversationTask } from '../../../data/tasks';
import { isRemoteRunSettled, RemoteRunUncertainError, type RemoteRunView } from '../../remote/remoteRuns';
import { leadingCharacters } from '../../../../kit/text';
import { quoted, statusLine, type ExchangeStatus, type ToolExchange } from '../../../data/messages/toolTranscript';
import type { TaskPatch } from './taskState';

const limited = (text: string | undefined): string | undefined => {
  const trimmed = text?.trim() ?? '';
  return trimmed === '' ? undefined : leadingCharacters(trimmed, TEXT_LIMIT);
};

/** The task's copy of a run's last known state. */
export function remoteTaskPatch(run: RemoteRunView): TaskPatch {
  return {
    pendingRemoteRunId: run.runId,
    remoteRunHost: leadingCharacters(run.host, 256),
    remoteRunStatus: run.status,
    remoteRunActivity: limited(run.activity),
    remoteRunConnectionError: limited(run.connectionError),
  };
}

/** Whether `patch` changes the task: a run looked at every few seconds must not rewrite its task each time. */
export function changesTask(task: ConversationTask, patch: TaskPatch): boolean {
  return Object.entries(patch).some(([key, value]) => task[key as keyof ConversationTask] !== value);
}

/** Per reply message (or per run without one), only the newest run counts. */
export function latestRuns(runs: readonly RemoteRunView[]): RemoteRunView[] {
  const newest = new Map<string, RemoteRunView>();
  for (const run of runs) {
    const key = run.responseMessageId ?? `run:${run.runId}`;
    const kept = newest.get(key);
    if (!kept || run.createdAt > kept.createdAt) newest.set(key, run);
  }
  return [...newest.values()];
}

/** Whether the poll must look again: something may still change on the host. */
export function needsAnotherLook(run: RemoteRunView): boolean {
  return !isRemoteRunSettled(run) || run.status === 'interrupted';
}

/** What the transcript says a settled run came to. */
export function remoteOutcome(run: RemoteRunView): string {
  const output = run.output?.trim() ? run.output : undefined;
  if (run.status === 'interrupted') {
    return [output, new RemoteRunUncertainError(run).message].filter((part) => part !== undefined).join('\n\n');
  }
  return output ?? (run.error?.trim() ? run.error : `The remote run ${run.status}.`);
}

/**
 * The reply body with the exchange's last "Running…" line (and, when
 * `reopen`, a "Stopped" or "Failed" line) and everything after it replaced
 * by the run's outcome; undefined when there is no such line.
 */
export function settleTranscript(
  body: string,
  exchange: ToolExchange,
  run: RemoteRunView,
  reopen: boolean,
): string | undefined {
  const replaceable: ExchangeStatus[] = reopen ? ['running', 'stopped', 'failed'] : ['running'];
  const candidates = new Set(replaceable.map((status) => statusLine(exchange.tool, exchange.model, status)));
  const lines = body.split('\n');
  const index = lines.findLastIndex((line) => candidates.has(line));
  if (index === -1) return undefined;
  const status: ExchangeStatus =
    run.status === 'completed' ? 'complete' : run.status === 'cancelled' ? 'stopped' : 'failed';
  return [
    ...lines.slice(0, index),
    statusLine(exchange.tool, exchange.model, status),
    '',
    quoted(remoteOutcome(run)),
  ].join('\n');
}
