// Which task the conversation view shows: the one serving the latest owner
// request, the question messages it shows inside its card instead of the
// list, and whether a finished tool conversation can be taken up as a task.
import { depthOf, isDiscussionMessage } from '../../areas/data/conversations/events';
import { parseToolConversation } from '../../areas/data/messages/toolTranscript';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { isAttentionDismissed, taskAttentionId, type ConversationTask } from '../../areas/data/tasks/taskRecords';
import type { Conversation } from '../../areas/data/workspace/types';

/** The owner's latest request: their last sent message, when it starts a chain outside discussions. */
export function latestOwnerRequest(
  messages: readonly LocalChatMessage[],
  userId: string,
): LocalChatMessage | undefined {
  const last = messages.findLast(
    (message) =>
      message.role === 'user' &&
      message.senderId === userId &&
      message.status === 'sent' &&
      message.deleted !== true &&
      message.onBehalfOfBrivetId === undefined,
  );
  return last && depthOf(last) === 0 && !isDiscussionMessage(last) ? last : undefined;
}

const byRecentUpdate = (a: ConversationTask, b: ConversationTask) =>
  a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0;

/** The unfinished task of the request updated last, else the task updated last. */
export function currentTask(
  tasks: readonly ConversationTask[],
  request: LocalChatMessage | undefined,
  conversation: Conversation,
): ConversationTask | undefined {
  if (!request) return undefined;
  const candidates = tasks
    .filter(
      (task) =>
        task.conversationId === conversation.id &&
        task.sourceMessageId === request.id &&
        conversation.participantIds.includes(task.brivetId) &&
        !isAttentionDismissed(task),
    )
    .sort(byRecentUpdate);
  return candidates.find((task) => task.status !== 'complete' && task.status !== 'stopped') ?? candidates[0];
}

/** Question messages shown in the card, or dismissed with their task: they leave the list. */
export function hiddenMessageIds(
  tasks: readonly ConversationTask[],
  conversationId: string,
  current: ConversationTask | undefined,
): Set<string> {
  const hidden = new Set<string>();
  for (const task of tasks) {
    if (task.conversationId === conversationId && task.dismissedAttentionId !== undefined) {
      hidden.add(`${task.dismissedAttentionId}-attention`);
    }
  }
  if (current && (current.status === 'needs_input' || current.status === 'blocked')) {
    hidden.add(`${taskAttentionId(current)}-attention`);
  }
  return hidden;
}

/** The task waits for the owner's words rather than for a button. */
export function answerPending(task: ConversationTask | undefined): boolean {
  if (!task) return false;
  return (
    task.status === 'needs_input' ||
    ((task.status === 'blocked' || task.status === 'stopped') && (task.question?.trim() ?? '') !== '')
  );
}

/** The Brivet's newest reply to the request, when it is still being written. */
export function workingReply(
  messages: readonly LocalChatMessage[],
  task: ConversationTask,
): LocalChatMessage | undefined {
  const reply = messages.findLast(
    (message) =>
      message.role === 'assistant' &&
      message.senderId === task.brivetId &&
      message.replyToMessageId === task.sourceMessageId &&
      message.deleted !== true,
  );
  return reply?.status === 'working' ? reply : undefined;
}

/**
 * A direct message whose latest request was answered by a tool conversation
 * that finished an exchange, with no task to carry it on.
 */
export function reviewableRequest(
  messages: readonly LocalChatMessage[],
  request: LocalChatMessage | undefined,
  conversation: Conversation,
  task: ConversationTask | undefined,
): boolean {
  if (!request || task || conversation.kind !== 'dm') return false;
  return messages.some((message) => {
    if (message.role !== 'assistant' || message.replyToMessageId !== request.id || message.deleted === true) {
      return false;
    }
    if (message.status === 'working') return false;
    const last = parseToolConversation(message.body)?.exchanges.at(-1);
    return last !== undefined && last.status !== 'running';
  });
}
