import type { Conversation } from './types';

/** The conversation without its preview, time and unread count, which change with every message. */
function identity({ lastMessagePreview, updatedAt, unreadCount, ...rest }: Conversation) {
  void lastMessagePreview;
  void updatedAt;
  void unreadCount;
  return rest;
}

/**
 * Whether two versions of a conversation differ only in what a new message
 * changes: for views that show the conversation itself, not the list's line.
 */
export function sameConversation(a: Conversation | undefined, b: Conversation | undefined): boolean {
  if (a === b) return true;
  if (a === undefined || b === undefined) return false;
  return JSON.stringify(identity(a)) === JSON.stringify(identity(b));
}
