// Where a runtime-error report reaches the rest of the program; each entry
// but the classification loads its module on first use. The chief takes a
// recovery turn in the session when it is free; otherwise the error is kept
// as a runtime event with its category and summary.
import { classifyRuntimeError, runtimeErrorSummary } from '../../areas/behaviour/models/runtimeErrors';
import type { RuntimeErrorPorts } from './runtimeErrorReports';

export const DEFAULT_RUNTIME_ERROR_PORTS: RuntimeErrorPorts = {
  freshSnapshot: async () => (await import('../../areas/data/workspace/sync')).getWorkspaceSnapshot(),
  openDirectMessage: async (participantId, snapshot) =>
    (await import('../../areas/data/workspace/directMessages')).openDirectMessage(participantId, snapshot),
  session: async (scope, conversationId) =>
    (await import('../../areas/behaviour/engine')).brivetChatSession(scope, conversationId),
  appendRuntimeEvent: async (scope, event) =>
    (await import('../../areas/data/journal/runtimeEvents')).appendRuntimeEvent(scope, event),
  classify: (error) => ({ category: classifyRuntimeError(error), summary: runtimeErrorSummary(error) }),
  reportFailed: (name) => console.error('Could not record a workspace runtime error.', name),
};
