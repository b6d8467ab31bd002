// The supervisor tools and the job watch wired to the desktop app: the
// engine's `chiefTool`, `watchChiefJobs` and `tasks.cancelJob`.
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';
import type { LocalChatMessage } from '../../data/journal/records';
import { readRuntimeEvents } from '../../data/journal/runtimeEvents';
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import { PROJECTS_CHANGED_EVENT } from '../projects/projectsWorkspace';
import { withUsagePermit } from '../../data/usage/usageClient';
import { runOrganizationTool } from '../../data/workspace/orgchart/organizationTool';
import { getLocalWorkspaceSnapshot, getWorkspaceSnapshot } from '../../data/workspace/sync';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { runChiefTool, type ChiefToolHost, type SupervisorToolResult } from './chiefTool';
import { nativeJobCalls, sentenceOnFailure, type JobRequestBase, type NativeChiefJob } from './jobCommands';

const desktopHost: ChiefToolHost = {
  nativeTools: () => true,
  // The desktop app syncs with the version store first.
  snapshot: getWorkspaceSnapshot,
  loadProjects: (scope) => sentenceOnFailure(invoke('load_projects', { scope })),
  changeProjects: (scope, change) => sentenceOnFailure(invoke('change_projects', { scope, change })),
  projectContext: (scope, brivetId, projectIds) =>
    sentenceOnFailure(invoke('brivet_project_context', { scope, brivetId, projectIds, includeBrief: false })),
  runtimeEvents: readRuntimeEvents,
  jobs: nativeJobCalls,
  withUsagePermit: (context, request, run) => withUsagePermit(context, request, (permit) => run(permit)),
  organization: runOrganizationTool,
  projectsChanged: () => window.dispatchEvent(new Event(PROJECTS_CHANGED_EVENT)),
  randomId: () => crypto.randomUUID(),
};

// The browser preview has only the saved workspace, and no project or job tool.
const previewHost: ChiefToolHost = {
  ...desktopHost,
  nativeTools: () => false,
  snapshot: async () => getLocalWorkspaceSnapshot(),
};

const chiefToolHost = hostBackend({ desktop: desktopHost, preview: previewHost });

export function chiefTool(
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  history: LocalChatMessage[],
  request: unknown,
  signal: AbortSignal,
): Promise<SupervisorToolResult> {
  return runChiefTool(chiefToolHost(), context, brivet, event, history, request, signal);
}

/** Asks for a waiting task's job to be cancelled; resolves with the job as the queue then reports it. */
export function cancelChiefJob(request: JobRequestBase & { jobId: string }): Promise<NativeChiefJob> {
  return nativeJobCalls.control({ ...request, action: 'cancel' });
}
