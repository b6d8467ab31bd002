// Where a runtime-error report reaches the rest of the program; each entry
// loads its module on first use. The chief's recovery turn is taken as soon
// as the conversation session offers one, and the error's category and
// summary as soon as a classification is plugged in here.
import type { RuntimeErrorPorts } from './runtimeErrorReports';

export const DEFAULT_RUNTIME_ERROR_PORTS: RuntimeErrorPorts = {
  freshSnapshot: async () => (await import('../../workspace/sync')).getWorkspaceSnapshot(),
  openDirectMessage: async (participantId, snapshot) =>
    (await import('../../workspace/directMessages')).openDirectMessage(participantId, snapshot),
  session: async (scope, conversationId) => (await import('../../engine')).brivetChatSession(scope, conversationId),
  appendRuntimeEvent: async (scope, event) =>
    (await import('../../journal/runtimeEvents')).appendRuntimeEvent(scope, event),
  reportFailed: (name) => console.error('Could not record a workspace runtime error.', name),
};
