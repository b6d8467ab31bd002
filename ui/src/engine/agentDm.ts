// Direct messages from one Brivet to another. Deliveries run one at a time in
// the order they were asked for, each in the two Brivets' own conversation.
import type { ConversationContext } from './types';
import { exceedsCharacters, isBlank } from './text';
import { MAX_AGENT_DM_CHARACTERS, sameScopeJson } from './sessionChecks';
import { brivetChatSession } from './registry';

let deliveries: Promise<void> = Promise.resolve();

async function deliver(
  context: ConversationContext,
  senderId: string,
  recipientId: string,
  body: string,
  remaining: number,
): Promise<void> {
  const { chatScope, conversationContext, openBrivetDirectMessage } = await import('../workspace');
  const { snapshot, conversation } = await openBrivetDirectMessage(senderId, recipientId);
  const scope = chatScope(snapshot);
  if (!sameScopeJson(scope, context.scope)) throw new Error('The workspace changed before DM delivery.');
  const target: ConversationContext = {
    ...conversationContext(snapshot, conversation),
    onConversationChanged: context.onConversationChanged,
    eventCause: context.eventCause,
  };
  await brivetChatSession(scope, conversation.id).deliverAgentMessage(target, senderId, body, remaining);
  await context.onConversationChanged?.();
}

/** Queues the message and returns; a failed delivery is reported in the sending conversation. */
export function dispatchBrivetDm(
  context: ConversationContext,
  senderId: string,
  recipientId: string,
  body: string,
  remaining: number,
): void {
  if (isBlank(body) || exceedsCharacters(body.trim(), MAX_AGENT_DM_CHARACTERS)) {
    throw new Error('A DM must contain 1–10,000 characters.');
  }
  deliveries = deliveries
    .then(() => deliver(context, senderId, recipientId, body, remaining))
    .catch((error: unknown) => brivetChatSession(context.scope, context.conversation.id).reportDeliveryError(error));
}
