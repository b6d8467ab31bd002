import { isIdentifierText, type ChatScope } from './records';

/** The prefix shared by every conversation key of a (normalised) scope. */
export function chatKeyPrefix(scope: ChatScope): string {
  return `brivet:chat-history:v1:${encodeURIComponent(JSON.stringify(scope))}:`;
}

/** Names a conversation's queue and, in the browser preview, its local-storage entry. */
export function conversationKey(scope: ChatScope, conversationId: unknown): string {
  if (!isIdentifierText(conversationId, 256)) throw new Error('Invalid local chat conversation ID.');
  return chatKeyPrefix(scope) + encodeURIComponent(conversationId);
}
