// The dependency record the page's sessions are built from (the session
// registry adds the direct messages, which reach other sessions). Each entry
// loads its module on first call, so the engine has no load-time tie to the
// areas behind it.
// The behavior-tree reader is the exception: a prompt is built synchronously
// around its text, and its module is small and pure.
import { flattenWorkflowNodes } from '../workflow/behaviorTreeChecks';
import { behaviorTreeText } from '../workflow/behaviorTreeText';
import type { BehaviorNode, BehaviorTree, SessionDependencies } from './dependencies';

/** The nodes of a tree and its linked trees, as the model is shown them and actions name them. */
function behaviorNodes(tree: BehaviorTree): BehaviorNode[] {
  return flattenWorkflowNodes(tree).flatMap(({ id, kind, text, tool }) =>
    typeof id === 'string' && typeof kind === 'string' && typeof text === 'string'
      ? [{ id, kind, text, ...(typeof tool === 'string' ? { tool } : {}) }]
      : [],
  );
}

export const DEFAULT_SESSION_DEPENDENCIES: SessionDependencies = {
  load: async (scope, conversationId) =>
    (await import('../../data/journal/journalClient')).readChatJournal(scope, conversationId),
  save: async (scope, message) => (await import('../../data/journal/journalClient')).appendChatMessage(scope, message),
  saveDeletions: async (scope, messages) =>
    (await import('../../data/journal/journalClient')).saveMessageDeletions(scope, messages),
  deleteTraces: async (scope, conversationId, messageIds) =>
    (await import('../../data/journal/requestTraces')).deleteRequestTraces(scope, conversationId, messageIds),
  runtimeEvent: async (scope, event) =>
    (await import('../../data/journal/runtimeEvents')).appendRuntimeEvent(scope, event),
  refresh: async (scope, since) => (await import('./workspaceRefresh')).refreshWorkspace(scope, since),
  refreshModeration: async (scope, conversationId) =>
    (await import('./workspaceRefresh')).refreshModeration(scope, conversationId),
  setZeusMode: async (scope, brivetId, enabled, signal) =>
    (await import('../../data/workspace/appointments')).setBrivetZeusMode(scope, brivetId, enabled, signal),
  tasks: {
    list: async (scope) => (await import('../../data/tasks/taskStore')).loadConversationTasks(scope),
    save: async (scope, task) => (await import('../../data/tasks/taskStore')).saveConversationTask(scope, task),
    notify: async (notice, options) =>
      (await import('../notifications/taskNotifications')).notifyTaskAttention(notice, options),
    cancelJob: async (request) => (await import('../jobs/nativeChiefTool')).cancelChiefJob(request),
  },
  replyTurn: async (input) => (await import('./turnRun')).runReplyTurn(input),
  behaviorTree: { text: behaviorTreeText, nodes: behaviorNodes },
  route: async (model) => (await import('../models/chatRoute')).resolveChatRoute(model),
  configuredModels: async () => (await import('../models/chatModels')).configuredChatModels(),
  stream: async (request) => (await import('../models/nativeChat')).streamOpenRouterReply(request),
  profileTokens: async (scope, brivetId, tokens) =>
    (await import('../../data/media/profileStore')).addProfileTokens(scope, brivetId, tokens),
  deleteImage: async (scope, conversationId, messageId, media) =>
    (await import('../../data/media/mediaClient')).deleteChatImage(scope, conversationId, messageId, media),
  chiefTool: async (context, brivet, event, history, request, signal) =>
    (await import('../jobs/nativeChiefTool')).chiefTool(context, brivet, event, history, request, signal),
  watchChiefJobs: async (scope, conversationId, onJob) =>
    (await import('../jobs/jobWatch')).subscribeChiefJobs(scope, conversationId, onJob),
  projectTool: async (context, brivet, event, history, request, signal) =>
    (await import('../projects/projectTool')).projectTool(context, brivet, event, history, request, signal),
  projectPrompt: async (context, brivet, event) =>
    (await import('../projects/projectPrompt')).projectPrompt(context, brivet, event),
  executeCli: async (request, context) => (await import('../cli')).executeBrivetCli(request, context),
  creatorInstructions: async () => (await import('../brivet/creatorTexts')).CREATOR_INSTRUCTIONS,
  tool: async (context, brivet, request, signal) =>
    (await import('../coding/brivetTool')).runBrivetTool(context, brivet, request, signal),
  toolModels: async (context, brivet) =>
    (await import('../coding/codingToolModels')).loadCodingToolModels(context.scope, brivet.id),
  brain: async (context, brivet, prompt, signal) =>
    (await import('../coding/brivetBrain')).runBrivetBrain(context, brivet, prompt, signal),
  toolWorkspace: async (context, brivet) =>
    (await import('../remote/runCalls')).loadWorkingTarget(context.scope, brivet.id),
  remoteRuns: {
    list: async (scope, conversationId) => (await import('../remote/runCalls')).listRemoteRuns(scope, conversationId),
    cancel: async (scope, runId) => (await import('../remote/runCalls')).cancelRemoteRun(scope, runId),
  },
  settings: async (brivetId, settings, brivet, actorId, signal, trace) =>
    (await import('../brivet/configurationSaves')).setBrivetSettings(
      brivetId,
      settings,
      brivet,
      actorId,
      signal,
      trace,
    ),
};
