// Where the keyboard goes when the search palette opens a destination: the
// palette gives the focus back to what held it before, which the opened view
// has usually replaced.
import { focusAfterDialogs } from '../../kit/focusAfterDialogs';
import { windowNavigator } from '../../kit/navigation';
import { workspaceStore } from '../../areas/data/workspace/workspaceStore';
import type { SearchTarget } from './searchDestinations';

const byId = (id: string) => document.getElementById(id);

/** The shown conversation's composer (its card when it has none), once `shown` holds for the selection. */
function conversationFocus(shown: (conversationId: string) => boolean): HTMLElement | null {
  const { view, conversationId } = windowNavigator().store.getState();
  if (view !== 'chat' || conversationId === undefined || !shown(conversationId)) return null;
  return byId('composer-input') ?? byId(`sidebar-conversation-${conversationId}`);
}

/** Focuses what the opened destination offers first, once the palette has closed and the view is drawn. */
export function focusOpenedDestination(target: SearchTarget): void {
  if (target.kind === 'conversation') {
    const { id } = target.conversation;
    focusAfterDialogs(() => conversationFocus((shown) => shown === id));
  } else if (target.kind === 'person' && target.isBrivet) {
    focusAfterDialogs(() => byId('brivet-detail'));
  } else if (target.kind === 'person') {
    // The direct message is opened (or made) first; its composer takes the key.
    const { participantId } = target;
    const withPerson = (conversationId: string) =>
      workspaceStore
        .getState()
        .snapshot?.conversations.some(
          (conversation) =>
            conversation.id === conversationId &&
            conversation.kind === 'dm' &&
            conversation.participantIds.includes(participantId),
        ) ?? false;
    focusAfterDialogs(() => conversationFocus(withPerson));
  } else {
    focusAfterDialogs(() => byId(`project-select-${target.projectId}`) ?? byId('projects-pane'));
  }
}
