import { useEffect, useRef, useState } from 'react';
import { listenForTaskNotificationActivation } from '../../areas/behaviour/notifications/taskNotifications';
import { loadConversationTasks } from '../../areas/data/tasks/taskStore';
import type { ChatScope } from '../../areas/data/journal/records';
import { refreshWorkspace } from '../../areas/data/workspace/liveWorkspace';
import { chatScope } from '../../areas/data/workspace/scope';
import { getWorkspaceSnapshot } from '../../areas/data/workspace/sync';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';
import { publishDerived } from '../../areas/data/workspace/workspaceStore';
import { errorMessage } from '../../kit/errorMessage';
import { openTaskActivation, restoreSavedTasks, type TaskDutyPorts } from './taskDuties';

export interface TaskBanner {
  /** The JSON text of the scope it belongs to: shown only while that scope is. */
  scope: string;
  message: string;
}

export function defaultTaskDutyPorts(showConversation: (conversation: Conversation) => void): TaskDutyPorts {
  return {
    loadTasks: loadConversationTasks,
    // The engine's code loads with the first conversation, after the first paint; the shell's own code stays small.
    restoreTasks: async (context) =>
      (await import('../../areas/behaviour/engine/registry'))
        .brivetChatSession(context.scope, context.conversation.id)
        .restoreTasks(context),
    freshSnapshot: getWorkspaceSnapshot,
    openConversation: (snapshot, conversation) => {
      publishDerived(snapshot);
      showConversation(conversation);
    },
    refresh: refreshWorkspace,
  };
}

/**
 * While the shell is mounted: restores the saved tasks of each workspace
 * scope once per page life, and opens the conversations of clicked task
 * notifications. Returns the banner to show for the current scope.
 */
export function useTaskDuties(
  snapshot: DerivedWorkspaceSnapshot | undefined,
  ports: TaskDutyPorts,
): string | undefined {
  const [banner, setBanner] = useState<TaskBanner>();
  const scopeKey = snapshot ? JSON.stringify(chatScope(snapshot)) : undefined;
  const mounted = useRef(false);
  const shownScope = useRef(scopeKey);
  const shownSnapshot = useRef(snapshot);
  const portsRef = useRef(ports);
  const restoredScopes = useRef(new Set<string>());
  useEffect(() => {
    shownScope.current = scopeKey;
    shownSnapshot.current = snapshot;
    portsRef.current = ports;
  });
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    const shown = shownSnapshot.current;
    if (scopeKey === undefined || !shown || restoredScopes.current.has(scopeKey)) return;
    restoredScopes.current.add(scopeKey);
    const current = () => mounted.current && shownScope.current === scopeKey;
    void restoreSavedTasks(portsRef.current, shown, current).then((message) => {
      if (message !== undefined && current()) setBanner({ scope: scopeKey, message });
    });
  }, [scopeKey]);

  useEffect(() => {
    if (scopeKey === undefined) return;
    const scope = JSON.parse(scopeKey) as ChatScope;
    let ended = false;
    let stop: (() => void) | undefined;
    const current = () => !ended && mounted.current && shownScope.current === scopeKey;
    const show = (message: string | undefined) => {
      if (message !== undefined && current()) setBanner({ scope: scopeKey, message });
    };
    // Started a moment later: taking the queued clicks empties the native queue,
    // so a subscription that is torn down at once must never take them.
    const start = setTimeout(() => {
      listenForTaskNotificationActivation((activation) => {
        void openTaskActivation(portsRef.current, scope, activation, current).then(show);
      }).then(
        (stopListening) => {
          if (ended) stopListening();
          else stop = stopListening;
        },
        (error: unknown) => show(`Task notification clicks are unavailable: ${errorMessage(error)}`),
      );
    }, 0);
    return () => {
      ended = true;
      clearTimeout(start);
      stop?.();
    };
  }, [scopeKey]);

  return banner !== undefined && banner.scope === scopeKey ? banner.message : undefined;
}
