// The calls of the saved remote run commands, and the Brivet's working target.
import type { ChatScope } from '../../data/journal/records';
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import type { WorkingTarget } from '../../../native/records/sources';
import { readRemoteRunView, type RemoteRunView } from './remoteRuns';

type RunList = (scope: ChatScope, conversationId: string) => Promise<RemoteRunView[]>;

// Runs are saved by the desktop app only, so the browser preview has none.
const runList = hostBackend<RunList>({
  desktop: async (scope, conversationId) =>
    (await invoke('remote_runs_list', { scope, conversationId })).map(readRemoteRunView),
  preview: async () => [],
});

/** The conversation's runs, newest first: every unfinished one and the 50 newest finished ones. */
export function listRemoteRuns(scope: ChatScope, conversationId: string): Promise<RemoteRunView[]> {
  return runList()(scope, conversationId);
}

/** The run as the native monitor last saved it. */
export async function pollRemoteRun(scope: ChatScope, runId: string): Promise<RemoteRunView> {
  return readRemoteRunView(await invoke('remote_run_poll', { scope, runId }));
}

const pendingCancels = new Map<string, Promise<RemoteRunView>>();

/** Asks the host to stop the run; concurrent stops of one run share one command call. */
export function cancelRemoteRun(scope: ChatScope, runId: string): Promise<RemoteRunView> {
  const key = JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, runId]);
  const pending = pendingCancels.get(key);
  if (pending) return pending;
  const call = (async () => readRemoteRunView(await invoke('remote_run_cancel', { scope, runId })))().finally(() =>
    pendingCancels.delete(key),
  );
  pendingCancels.set(key, call);
  return call;
}

/** The Brivet's chosen working directory, locally or on an SSH host; null when it chose none. */
export function loadWorkingTarget(scope: ChatScope, brivetId: string): Promise<WorkingTarget | null> {
  return invoke('brivet_working_target', { scope, brivetId });
}
