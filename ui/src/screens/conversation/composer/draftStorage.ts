// The composer's draft of each conversation, kept in local storage.
import type { ChatScope } from '../../../areas/data/journal/records';

export function draftKey(scope: ChatScope, conversationId: string): string {
  return `brivet.chat-draft.v1:${JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, conversationId])}`;
}

export function readDraft(key: string): string {
  try {
    return window.localStorage.getItem(key) ?? '';
  } catch {
    return '';
  }
}

/** Stores the draft (an empty one removes the key); false when storage refused it. */
export function writeDraft(key: string, draft: string): boolean {
  try {
    if (draft === '') window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, draft);
    return true;
  } catch {
    return false;
  }
}

export const DRAFT_NOT_SAVED = 'Your draft could not be saved. Keep this window open until you send it.';
