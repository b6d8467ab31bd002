// Which owner messages become tasks, which one is the latest request, and
// the history a task continues. Pure: the session supplies its messages.
import type { LocalChatMessage } from '../../../data/journal/records';
import type { ConversationTask } from '../../../data/tasks';
import { CREATOR_OPENING_MESSAGE } from '../brivetSetup';
import type { SessionDependencies } from '../dependencies';
import { depthOf, isDiscussionMessage } from '../../../data/conversations/events';
import { parseSetupQuestion } from '../setupQuestion';
import type { ConversationContext } from '../../../data/conversations/types';

const MAX_ANCESTORS = 32;

/** A message the owner wrote in person, at the top of a chain, outside discussions. */
export function isOwnerSource(message: LocalChatMessage, userId: string): boolean {
  return (
    message.role === 'user' &&
    message.senderId === userId &&
    message.onBehalfOfBrivetId === undefined &&
    depthOf(message) === 0 &&
    !isDiscussionMessage(message) &&
    message.status === 'sent' &&
    message.deleted !== true
  );
}

/** Only the task of this message may work; every other working task is superseded. */
export function latestOwnerSource(messages: readonly LocalChatMessage[], userId: string): LocalChatMessage | undefined {
  return messages.findLast((message) => isOwnerSource(message, userId));
}

export function hasTaskDependencies(dependencies: SessionDependencies): boolean {
  return dependencies.tasks?.list !== undefined && dependencies.tasks.save !== undefined;
}

export function taskEligible(
  dependencies: SessionDependencies,
  context: ConversationContext,
  messages: readonly LocalChatMessage[],
  message: LocalChatMessage,
): boolean {
  const { conversation, scope } = context;
  if (!hasTaskDependencies(dependencies) || context.agentDelivery !== undefined) return false;
  if (conversation.kind !== 'dm' || !conversation.participantIds.includes(scope.userId)) return false;
  if (!isOwnerSource(message, scope.userId) || message.body === CREATOR_OPENING_MESSAGE) return false;
  const index = messages.findIndex((candidate) => candidate.id === message.id);
  const before = index === -1 ? messages : messages.slice(0, index);
  const lastAnswer = before.findLast(
    (candidate) => candidate.role === 'assistant' && candidate.status === 'complete' && candidate.deleted !== true,
  );
  return lastAnswer === undefined || parseSetupQuestion(lastAnswer.body) === undefined;
}

/** The Brivet's undeleted replies to a request. */
export function repliesTo(messages: readonly LocalChatMessage[], requestId: string, brivetId: string) {
  return messages.filter(
    (message) =>
      message.role === 'assistant' &&
      message.senderId === brivetId &&
      message.replyToMessageId === requestId &&
      message.deleted !== true,
  );
}

export interface AncestorRequest {
  request: LocalChatMessage;
  summary: string;
  question?: string;
  outcomes: { id: string; body: string; status: string; error?: string }[];
}

/** The earlier requests this task continues, oldest first. */
export function taskAncestry(
  task: ConversationTask,
  tasks: readonly ConversationTask[],
  messages: readonly LocalChatMessage[],
  userId: string,
): AncestorRequest[] {
  const ancestors: AncestorRequest[] = [];
  const seen = new Set([task.id]);
  let previousId = task.previousTaskId;
  while (previousId !== undefined) {
    if (seen.has(previousId) || ancestors.length >= MAX_ANCESTORS) {
      throw new Error(
        'The previous task context is cyclic or too long. Review the original request before continuing.',
      );
    }
    seen.add(previousId);
    const previous = tasks.find((candidate) => candidate.id === previousId);
    const request = previous && messages.find((message) => message.id === previous.sourceMessageId);
    const available =
      previous !== undefined &&
      previous.brivetId === task.brivetId &&
      request !== undefined &&
      request.role === 'user' &&
      request.senderId === userId &&
      request.deleted !== true;
    if (!available) throw new Error('The previous task request is no longer available.');
    ancestors.unshift({
      request,
      summary: previous.summary,
      ...(previous.question !== undefined ? { question: previous.question } : {}),
      outcomes: repliesTo(messages, request.id, task.brivetId).map(({ id, body, status, error }) => ({
        id,
        body,
        status,
        ...(error !== undefined ? { error } : {}),
      })),
    });
    previousId = previous.previousTaskId;
  }
  return ancestors;
}
