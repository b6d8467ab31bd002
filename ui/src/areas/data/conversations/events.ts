// Conversation events: one message entering a conversation, in the frozen
// form every member Brivet receives.
import type { ChatScope, LocalChatMessage } from '../journal/records';
import type { Conversation } from '../workspace/types';
import { isBlank } from '../../../kit/text';
import type { ConversationEvent, ConversationEventType, DiscussionDescriptor } from './types';

export const MAX_EVENT_DEPTH = 4;
const DISCUSSION_CHAIN_PREFIX = 'discussion:';

function deepFrozen<T>(value: T): T {
  if (typeof value === 'object' && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const child of Object.values(value)) deepFrozen(child);
  }
  return value;
}

function frozenCopy<T>(value: T): T {
  return deepFrozen(structuredClone(value));
}

export function depthOf(message: Pick<LocalChatMessage, 'eventDepth'>): number {
  return message.eventDepth ?? 0;
}

/** The chain a message belongs to outside discussions: its turn, else itself. */
export function messageChainId(message: Pick<LocalChatMessage, 'id' | 'turnId'>): string {
  return message.turnId ?? message.id;
}

export function discussionChainId(discussionId: string): string {
  return DISCUSSION_CHAIN_PREFIX + discussionId;
}

/** Messages written inside a discussion carry its chain as their turn. */
export function isDiscussionMessage(message: Pick<LocalChatMessage, 'turnId'>): boolean {
  return message.turnId?.startsWith(DISCUSSION_CHAIN_PREFIX) ?? false;
}

function isEventMessage(conversation: Conversation, message: LocalChatMessage): boolean {
  const depth = message.eventDepth ?? 0;
  return (
    message.conversationId === conversation.id &&
    conversation.participantIds.includes(message.senderId) &&
    message.deleted !== true &&
    (message.status === 'sent' || message.status === 'complete') &&
    !isBlank(message.body) &&
    Number.isInteger(depth) &&
    depth >= 0 &&
    depth <= MAX_EVENT_DEPTH
  );
}

function isDiscussion(conversation: Conversation, discussion: DiscussionDescriptor): boolean {
  return (
    conversation.kind === 'channel' &&
    conversation.participantIds.includes(discussion.flaggedBy) &&
    typeof discussion.id === 'string' &&
    discussion.id !== '' &&
    typeof discussion.rootId === 'string' &&
    discussion.rootId !== '' &&
    Number.isInteger(discussion.severity) &&
    discussion.severity >= 1 &&
    discussion.severity <= 10
  );
}

export function createConversationEvent(
  scope: ChatScope,
  conversation: Conversation,
  message: LocalChatMessage,
  discussion?: DiscussionDescriptor,
): ConversationEvent {
  if (!isEventMessage(conversation, message)) {
    throw new Error('Only a completed member message can create a Brivet event.');
  }
  if (discussion !== undefined && !isDiscussion(conversation, discussion)) {
    throw new Error('Invalid discussion event.');
  }
  const type: ConversationEventType = discussion ? 'channel.discuss' : `${conversation.kind}.message.created`;
  const event: ConversationEvent = {
    version: 1,
    id: `${type}:${encodeURIComponent(conversation.id)}:${encodeURIComponent(message.id)}`,
    type,
    ...(discussion
      ? {
          discussion: {
            id: discussion.id,
            rootId: discussion.rootId,
            severity: discussion.severity,
            flaggedBy: discussion.flaggedBy,
          },
        }
      : {}),
    scope: { workspaceId: scope.workspaceId, userId: scope.userId, apiOrigin: scope.apiOrigin },
    conversation: structuredClone(conversation),
    message: structuredClone(message),
    chainId: discussion ? discussionChainId(discussion.id) : messageChainId(message),
    depth: depthOf(message),
  };
  return frozenCopy(event);
}
