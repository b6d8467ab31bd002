// The owner's messages created outside a conversation view (the console, the
// command language): checked here, then handed to the conversation's session.
import type { ChatScope, LocalChatMessage } from '../../data/journal/records';
import { conversationContext } from '../../data/conversations/conversationContext';
import { chatScope, sameScope } from '../../data/workspace/scope';
import { getWorkspaceSnapshot } from '../../data/workspace/sync';

const MAX_MESSAGE_CHARACTERS = 100_000;

/** Sends a message of the owner; resolves with the message once it is saved. */
export async function sendMessage(
  input: { conversationId: string; body: string },
  scope: ChatScope,
): Promise<LocalChatMessage> {
  const snapshot = await getWorkspaceSnapshot();
  const conversation = snapshot.conversations.find((candidate) => candidate.id === input.conversationId);
  if (!sameScope(chatScope(snapshot), scope) || !conversation?.participantIds.includes(scope.userId)) {
    throw new Error('Only members of the current conversation can send messages.');
  }
  const body = typeof input.body === 'string' ? input.body.trim() : '';
  if (body === '' || [...body].length > MAX_MESSAGE_CHARACTERS) {
    throw new Error('Enter a message with up to 100,000 characters.');
  }
  const message: LocalChatMessage = {
    id: crypto.randomUUID(),
    conversationId: conversation.id,
    senderId: scope.userId,
    body,
    createdAt: new Date().toISOString(),
    status: 'sent',
    role: 'user',
    turnId: crypto.randomUUID(),
  };
  const { brivetChatSession } = await import('./');
  const delivered = await brivetChatSession(scope, conversation.id).receiveMessage(
    conversationContext(snapshot, conversation),
    message,
  );
  if (!delivered) throw new Error('The conversation is busy or this message was already delivered.');
  return message;
}
