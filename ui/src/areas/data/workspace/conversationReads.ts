// A conversation the owner has looked at: its newest shown message becomes
// the sidebar's preview, and nothing in it counts as unread any more, also
// after a restart.
import { readDirectMessageIndex, writeDirectMessageEntry } from './dmIndex';
import { chatScope } from './scope';
import { loadWorkspace, saveWorkspace } from './store';
import { reportConversationPreview, type ReportedPreview } from './workspaceStore';

/** Clears the stored unread counter; nothing is written when it is already 0. */
export function markConversationRead(conversationId: string): void {
  const state = loadWorkspace();
  const stored = state.conversations.find((conversation) => conversation.id === conversationId);
  if (stored) {
    if (stored.unreadCount === 0) return;
    stored.unreadCount = 0;
    saveWorkspace(state);
    return;
  }
  const scope = chatScope(state);
  const entry = readDirectMessageIndex(scope).find((conversation) => conversation.id === conversationId);
  if (entry && entry.unreadCount !== 0) writeDirectMessageEntry(scope, { ...entry, unreadCount: 0 });
}

/** What the shell does when the conversation view reports the conversation's newest message. */
export function showConversationRead(conversationId: string, preview: ReportedPreview): void {
  reportConversationPreview(conversationId, preview);
  try {
    markConversationRead(conversationId);
  } catch {
    // The shown snapshot is read already; storage that cannot be written keeps the old counter.
  }
}
