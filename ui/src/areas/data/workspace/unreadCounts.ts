// What the person has not seen yet: a message saved in a conversation no view
// shows counts as unread there, and becomes the conversation's preview. A
// conversation view that shows the conversation reads it (conversationReads.ts).
import type { ChatScope, ConversationPreview, LocalChatMessage } from '../journal/records';
import { readDirectMessageIndex, writeDirectMessageEntry } from './dmIndex';
import { chatScope, sameScope } from './scope';
import { loadWorkspace, saveWorkspace } from './store';
import { noteArrivedPreview, workspaceStore } from './workspaceStore';

/** By conversation id, how many views show it now. */
const shown = new Map<string, number>();
/** Messages already counted during this page: a message is saved again as it changes. */
const counted = new Set<string>();

/** A view shows the conversation until the returned function is called. */
export function showingConversation(conversationId: string): () => void {
  shown.set(conversationId, (shown.get(conversationId) ?? 0) + 1);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const left = (shown.get(conversationId) ?? 1) - 1;
    if (left === 0) shown.delete(conversationId);
    else shown.set(conversationId, left);
  };
}

export function isConversationShown(conversationId: string): boolean {
  return shown.has(conversationId);
}

/** Raises the stored counter by one; false when the conversation is not stored here. */
function raiseStoredCount(conversationId: string): boolean {
  const state = loadWorkspace();
  const stored = state.conversations.find((conversation) => conversation.id === conversationId);
  if (stored) {
    stored.unreadCount = Math.max(0, stored.unreadCount) + 1;
    saveWorkspace(state);
    return true;
  }
  const scope = chatScope(state);
  const entry = readDirectMessageIndex(scope).find((conversation) => conversation.id === conversationId);
  if (!entry) return false;
  writeDirectMessageEntry(scope, { ...entry, unreadCount: Math.max(0, entry.unreadCount) + 1 });
  return true;
}

/**
 * A message was saved. Someone else's message, saved for the first time in
 * words people read (`preview`, absent for a reply still working, failed or
 * empty), counts as unread in a conversation of the shown workspace that no
 * view shows, and becomes its preview.
 */
export function noteSavedMessage(
  scope: ChatScope,
  message: LocalChatMessage,
  preview: ConversationPreview | undefined,
): void {
  if (!preview || message.deleted === true || message.senderId === scope.userId) return;
  const snapshot = workspaceStore.getState().snapshot;
  if (!snapshot || !sameScope(chatScope(snapshot), scope)) return;
  if (!snapshot.conversations.some((conversation) => conversation.id === message.conversationId)) return;
  const key = `${message.conversationId}\n${message.id}`;
  if (counted.has(key) || isConversationShown(message.conversationId)) return;
  counted.add(key);
  noteArrivedPreview(message.conversationId, preview);
  try {
    raiseStoredCount(message.conversationId);
  } catch {
    // Storage that cannot be written keeps the old counter; the preview is shown all the same.
  }
}
