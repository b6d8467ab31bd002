// Which conversations the shell touches for saved tasks: the direct messages
// with a working task to restore, and the conversation a clicked task
// notification belongs to while its task still waits on that attention.
import type { Activation } from '../../native/nativeRecords';
import { isAttentionDismissed, taskAttentionId, type ConversationTask } from '../../areas/data/tasks';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';

type TaskSnapshot = Pick<DerivedWorkspaceSnapshot, 'me' | 'brivets' | 'conversations'>;

export function conversationsWithRunningTasks(
  snapshot: TaskSnapshot,
  tasks: readonly ConversationTask[],
): Conversation[] {
  return snapshot.conversations.filter(
    (conversation) =>
      conversation.kind === 'dm' &&
      conversation.participantIds.includes(snapshot.me.id) &&
      tasks.some(
        (task) =>
          task.conversationId === conversation.id &&
          task.status === 'working' &&
          conversation.participantIds.includes(task.brivetId) &&
          snapshot.brivets.some((brivet) => brivet.id === task.brivetId),
      ),
  );
}

export function activationConversation(
  snapshot: TaskSnapshot,
  tasks: readonly ConversationTask[],
  activation: Activation,
): Conversation | undefined {
  const task = tasks.find(
    (candidate) =>
      candidate.conversationId === activation.conversationId &&
      (candidate.status === 'needs_input' || (candidate.status === 'blocked' && !isAttentionDismissed(candidate))) &&
      taskAttentionId(candidate) === activation.id,
  );
  if (!task || !snapshot.brivets.some((brivet) => brivet.id === task.brivetId)) return undefined;
  return snapshot.conversations.find(
    (conversation) =>
      conversation.id === task.conversationId &&
      conversation.participantIds.includes(snapshot.me.id) &&
      conversation.participantIds.includes(task.brivetId),
  );
}
