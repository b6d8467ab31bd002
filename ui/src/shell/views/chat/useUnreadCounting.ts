import { useEffect } from 'react';
import { newestPreview } from '../../../screens/conversation/viewModel';
import { onChatMessageSaved } from '../../../areas/data/journal/journalClient';
import { noteSavedMessage } from '../../../areas/data/workspace/unreadCounts';

/**
 * Counts a message saved in a conversation no view shows as unread there,
 * with the preview the conversation view would give it.
 */
export function useUnreadCounting(): void {
  useEffect(
    () =>
      onChatMessageSaved((scope, message) => {
        const preview = newestPreview([message]);
        noteSavedMessage(
          scope,
          message,
          preview && { lastMessagePreview: preview.lastMessagePreview, updatedAt: preview.updatedAt },
        );
      }),
    [],
  );
}
