import { useCallback, useMemo } from 'react';
import type { BrivetChatSession } from '../../../areas/behaviour/engine/session';
import type { ConversationContext } from '../../../areas/data/conversations/types';
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import { deletableMessageIds, isDeletableMessage, messageLookup, type Permissions } from '../viewModel';
import { useMessageSelection } from './useMessageSelection';

/**
 * The conversation's selection of messages to delete. Nothing here is built
 * over the whole list on a change of one message: look-ups by id and the
 * deletable ids are made only when asked for.
 */
export function usePaneSelection(
  session: BrivetChatSession,
  context: () => ConversationContext,
  messages: readonly LocalChatMessage[],
  meId: string,
  permissions: Permissions,
  state: { disabled: boolean; deletionDisabled: boolean },
) {
  const messageById = useMemo(() => messageLookup(messages), [messages]);
  const isDeletable = useCallback(
    (id: string) => {
      const message = messageById(id);
      return message !== undefined && isDeletableMessage(message, meId, permissions);
    },
    [messageById, meId, permissions],
  );
  const deletableIds = useCallback(
    () => deletableMessageIds(messages, meId, permissions),
    [messages, meId, permissions],
  );
  const selection = useMessageSelection({
    isDeletable,
    deletableIds,
    disabled: state.disabled,
    deletionDisabled: state.deletionDisabled,
    deleteMessages: useCallback(
      (ids: string[]) => session.deleteMessages(context(), ids, `ui:${crypto.randomUUID()}`),
      [session, context],
    ),
  });
  const selectedSet = useMemo(() => new Set(selection.selectedIds), [selection.selectedIds]);
  return { selection, selectedSet, messageById };
}
