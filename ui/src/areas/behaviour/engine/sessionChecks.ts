// The checks every session operation makes before it touches anything.
import { sameScopeJson, type ChatScope, type LocalChatMessage } from '../../data/journal/records';
import { MAX_EVENT_DEPTH, isDiscussionMessage } from '../../data/conversations/events';
import { exceedsCharacters, isBlank } from '../../../kit/text';
import type { ConversationContext } from '../../data/conversations/types';

export const MAX_MESSAGE_CHARACTERS = 100_000;
export const MAX_AGENT_DM_CHARACTERS = 10_000;

/** The caller's context must describe this session's conversation, seen by one of its members. */
export function validateContext(context: ConversationContext, scope: ChatScope, conversationId: string): void {
  if (!context.conversation.participantIds.includes(context.scope.userId)) {
    throw new Error('You are not a member of this conversation.');
  }
  if (context.conversation.id !== conversationId || !sameScopeJson(context.scope, scope)) {
    throw new Error('The selected conversation changed. Please send again.');
  }
}

/** A message made elsewhere in the workspace must come from somebody the workspace knows. */
export function checkIncomingMessage(context: ConversationContext, message: LocalChatMessage): void {
  const known =
    message.senderId === context.scope.userId ||
    context.people.some((person) => person.id === message.senderId) ||
    context.brivets.some((brivet) => brivet.id === message.senderId);
  if (!known || exceedsCharacters(message.body, MAX_MESSAGE_CHARACTERS)) {
    throw new Error('Invalid incoming message sender or body.');
  }
}

export function checkAgentDelivery(
  context: ConversationContext,
  scope: ChatScope,
  conversationId: string,
  senderId: string,
  body: string,
  remaining: number,
): void {
  const { conversation } = context;
  const valid =
    Number.isInteger(remaining) &&
    remaining >= 0 &&
    remaining <= MAX_EVENT_DEPTH &&
    context.brivets.some((brivet) => brivet.id === senderId) &&
    conversation.participantIds.includes(senderId) &&
    conversation.kind === 'dm' &&
    conversation.id === conversationId &&
    sameScopeJson(context.scope, scope) &&
    typeof body === 'string' &&
    !isBlank(body) &&
    !exceedsCharacters(body, MAX_AGENT_DM_CHARACTERS);
  if (!valid) throw new Error('Invalid agent DM delivery.');
}

/** The depth of a Brivet-to-Brivet message: one below its cause, or as deep as its remaining hops say. */
export function agentMessageDepth(context: ConversationContext, remaining: number): number {
  if (context.eventCause) return context.eventCause.depth + 1;
  return Math.max(0, MAX_EVENT_DEPTH - remaining - 1);
}

export type RetryTarget = { brivetId: string; answered: LocalChatMessage } | { missing: true };

/**
 * What a retry answers again: only the last failed or interrupted reply of a
 * member Brivet in the conversation's last turn qualifies.
 */
export function retryTarget(
  context: ConversationContext,
  messages: readonly LocalChatMessage[],
  messageId: string,
): RetryTarget | undefined {
  const lastUser = messages.findLast((message) => message.role === 'user');
  const reply = messages.find((message) => message.id === messageId);
  if (!lastUser || !reply) return undefined;
  const turnId = lastUser.turnId ?? lastUser.id;
  const isMember =
    context.brivets.some((brivet) => brivet.id === reply.senderId) &&
    context.conversation.participantIds.includes(reply.senderId);
  const lastOfBrivet = messages.findLast(
    (message) => message.role === 'assistant' && message.senderId === reply.senderId && message.turnId === turnId,
  );
  const retryable =
    reply.role === 'assistant' &&
    isMember &&
    !isDiscussionMessage(reply) &&
    reply.turnId === turnId &&
    (reply.status === 'failed' || reply.status === 'interrupted') &&
    lastOfBrivet?.id === reply.id;
  if (!retryable) return undefined;
  const answered = messages.find((message) => message.id === reply.replyToMessageId) ?? lastUser;
  return answered ? { brivetId: reply.senderId, answered } : { missing: true };
}
