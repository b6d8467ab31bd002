// Who may take part in, end or stop a discussion, and which deliveries of a
// discussion stay silent. Pure: the session holds the open discussion.
import type { LocalChatMessage } from '../../data/journal/records';
import { canManageChannel, isConversationMember, isHierarchicalManager } from '../../data/workspace/rules';
import type { BrivetConfiguration, Conversation, OrgChartEntry } from '../../data/workspace/types';
import { isEventAddressed } from '../../data/conversations/addressing';
import { isDiscussionMessage } from '../../data/conversations/events';
import { DISCUSSION_NOT_NEEDED } from './discussionTexts';
import { contentionOf, extroversionOf } from '../workflow/participation';
import type { ConversationEvent, DiscussionStatus } from '../../data/conversations/types';

/** A discussion lives at most this long. */
export const DISCUSSION_LIFETIME_MS = 5 * 60 * 1000;
/** Messages right before the discussed one that the Brivets see as background. */
const BACKGROUND_BEFORE = 12;

export type { DiscussionStatus };

export function replyLimitFor(severity: number): number {
  return severity + 2;
}

function eager(brivet: BrivetConfiguration): boolean {
  return contentionOf(brivet) > 0 || extroversionOf(brivet) > 0;
}

/** The member Brivets that take part from the start: eager ones and those the message addresses. */
export function initialParticipantIds(event: ConversationEvent, brivets: readonly BrivetConfiguration[]): string[] {
  return brivets
    .filter((brivet) => event.conversation.participantIds.includes(brivet.id))
    .filter((brivet) => eager(brivet) || isEventAddressed(event, brivet))
    .map((brivet) => brivet.id);
}

/** The earlier context the Brivets may read: the messages right before the root and the replies to it. */
export function backgroundIds(messages: readonly LocalChatMessage[], rootId: string): string[] {
  const usable = (message: LocalChatMessage) =>
    !isDiscussionMessage(message) && (message.status === 'sent' || message.status === 'complete');
  const rootIndex = messages.findIndex((message) => message.id === rootId);
  const before = rootIndex < 0 ? [] : messages.slice(0, rootIndex).filter(usable).slice(-BACKGROUND_BEFORE);
  const replies = messages.filter((message) => message.replyToMessageId === rootId && usable(message));
  return [...before, ...replies].map((message) => message.id);
}

export function canEndDiscussion(
  conversation: Conversation,
  orgChart: readonly OrgChartEntry[],
  actorId: string,
  status: DiscussionStatus,
): boolean {
  if (conversation.kind !== 'channel' || !isConversationMember(conversation, actorId)) return false;
  if (actorId === status.authorId || canManageChannel(conversation, actorId)) return true;
  return (
    status.participantIds.length > 0 &&
    status.participantIds.every((brivetId) => isHierarchicalManager(orgChart, actorId, brivetId))
  );
}

export function canStopParticipant(
  conversation: Conversation,
  orgChart: readonly OrgChartEntry[],
  actorId: string,
  brivetId: string,
): boolean {
  if (conversation.kind !== 'channel') return false;
  if (!isConversationMember(conversation, actorId) || !isConversationMember(conversation, brivetId)) return false;
  return conversation.memberRoles?.[actorId] === 'owner' || isHierarchicalManager(orgChart, actorId, brivetId);
}

export interface DeliveryQuestion {
  event: ConversationEvent;
  brivet: BrivetConfiguration;
  addressed: boolean;
  repliesLeft: number;
  messages: readonly LocalChatMessage[];
}

/** Why a Brivet stays out of this discussion delivery, or nothing when it answers. */
export function discussionSilence({ event, brivet, addressed, repliesLeft, messages }: DeliveryQuestion) {
  const answered = messages.some(
    (message) =>
      message.senderId === brivet.id &&
      message.turnId === event.chainId &&
      message.replyToMessageId === event.message.id &&
      message.status === 'complete' &&
      message.deleted !== true &&
      message.body.trim() !== '',
  );
  const passive = !addressed && !eager(brivet);
  if (event.message.senderId === brivet.id || repliesLeft <= 0 || passive || answered) return DISCUSSION_NOT_NEEDED;
  return undefined;
}
