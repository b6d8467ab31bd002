import { useEffect, useState, useSyncExternalStore } from 'react';
import type { ChatScope } from '../../areas/data/journal/records';
import { errorMessage } from '../../kit/errorMessage';
import {
  conversationTasksVersion,
  loadConversationTasks,
  subscribeConversationTasks,
  type ConversationTask,
} from '../../areas/data/tasks';

/** The scope's saved tasks, read again on every save in this window or another. */
export function useConversationTasks(scope: ChatScope): { tasks: ConversationTask[]; error?: string } {
  const version = useSyncExternalStore(subscribeConversationTasks, conversationTasksVersion);
  const [result, setResult] = useState<{ tasks: ConversationTask[]; error?: string }>({ tasks: [] });
  useEffect(() => {
    let current = true;
    loadConversationTasks(scope).then(
      (tasks) => current && setResult({ tasks }),
      (error: unknown) => current && setResult({ tasks: [], error: errorMessage(error) }),
    );
    return () => {
      current = false;
    };
  }, [scope, version]);
  return result;
}
