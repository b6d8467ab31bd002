// Recognising a creator thread and what it has produced: the Brivet it
// created and the Chief of Staff's avatar question for it.
import { CREATOR_OPENING_MESSAGE, isAvatarQuestionFor } from '../../../areas/behaviour/engine/brivetSetup';
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import type { BrivetConfiguration, Conversation } from '../../../areas/data/workspace/types';

export const CREATOR_OPENING_MESSAGES = [
  CREATOR_OPENING_MESSAGE,
  "Let's create a new brivet",
  "Let's create a new agent",
];
const CREATOR_REQUEST_SUFFIX = /^[A-Za-z0-9_-]{1,80}$/;

export function isOwnerRequest(message: LocalChatMessage, ownerId: string): boolean {
  return (
    message.role === 'user' &&
    message.senderId === ownerId &&
    message.status === 'sent' &&
    message.deleted !== true &&
    (message.eventDepth ?? 0) === 0
  );
}

export function isCompleteMessageOf(message: LocalChatMessage, senderId: string): boolean {
  return message.senderId === senderId && message.status === 'complete' && message.deleted !== true;
}

export function isCreatorThread(
  conversation: Conversation,
  messages: readonly LocalChatMessage[],
  chiefId: string,
  ownerId: string,
): boolean {
  return (
    conversation.kind === 'dm' &&
    conversation.parentConversationId !== undefined &&
    conversation.participantIds.includes(chiefId) &&
    conversation.participantIds.includes(ownerId) &&
    messages.some(
      (message) =>
        message.senderId === ownerId &&
        message.deleted !== true &&
        CREATOR_OPENING_MESSAGES.includes(message.body.trim()),
    )
  );
}

const CREATED_ID_PREFIX = 'brivet-request-';

/** Whether a Brivet id is the one the chief's creation for this owner message gets. */
export function isCreatorRequestId(brivetId: string, messageId: string): boolean {
  const prefix = `${CREATED_ID_PREFIX}${messageId}`;
  if (brivetId === prefix) return true;
  return brivetId.startsWith(`${prefix}-`) && CREATOR_REQUEST_SUFFIX.test(brivetId.slice(prefix.length + 1));
}

export function creatorThreadBrivet(
  snapshot: { brivets: readonly BrivetConfiguration[]; me: { id: string } },
  messages: readonly LocalChatMessage[],
  conversationId: string,
): BrivetConfiguration | undefined {
  // Only Brivets a request created can be the thread's: most workspaces have
  // none, and a long channel's requests are then not read at all.
  const created = snapshot.brivets.filter((brivet) => brivet.id.startsWith(CREATED_ID_PREFIX));
  if (created.length === 0) return undefined;
  const formId = `${CREATED_ID_PREFIX}creator-${conversationId}`;
  const requests = messages.filter(
    (message) => message.conversationId === conversationId && isOwnerRequest(message, snapshot.me.id),
  );
  return created.find(
    (brivet) => brivet.id === formId || requests.some((message) => isCreatorRequestId(brivet.id, message.id)),
  );
}

/** The index of the chief's avatar question for the created Brivet, or -1. */
export function avatarQuestionIndex(
  snapshot: { brivets: readonly BrivetConfiguration[]; workspace: { chiefOfStaffId?: string } },
  messages: readonly LocalChatMessage[],
  conversationId: string,
  brivet: BrivetConfiguration | undefined,
): number {
  const chiefId = snapshot.workspace.chiefOfStaffId;
  if (!brivet || chiefId === undefined || !snapshot.brivets.some((candidate) => candidate.id === brivet.id)) return -1;
  const creatingMessage = messages.find((message) => isCreatorRequestId(brivet.id, message.id));
  return messages.findIndex(
    (message) =>
      message.conversationId === conversationId &&
      isCompleteMessageOf(message, chiefId) &&
      (isAvatarQuestionFor(message, brivet.id) ||
        (creatingMessage !== undefined && message.replyToMessageId === creatingMessage.id)),
  );
}
