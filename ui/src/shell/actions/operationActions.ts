// The shell's operations as actions: the sidebar, the menus, the palette and
// the views' buttons run them from here, and each decides from the shell's
// activity (and the item it acts on) whether it may run now.
import type { ItemAction } from '../../kit/actions/offered';
import { canManageChannel } from '../../areas/data/workspace/rules';
import { SEED_SAMPLE_MEMBER_IDS } from '../../areas/data/workspace/seed';
import type { Conversation } from '../../areas/data/workspace/types';
import type { ShellOperations } from '../ShellContext';
import type { ShellActionContext } from './windowActions';

/** One item's action as the shell sees it: its activity, its operations, and the item. */
export interface ShellItemContext<I> {
  activity: ShellActionContext;
  operations: ShellOperations;
  item: I;
}

export type ShellItemAction<I> = ItemAction<ShellItemContext<I>>;

export interface DirectMessageTarget {
  participantId: string;
  /** Chosen in the search palette: the sidebar then shows direct messages, unsearched. */
  fromPalette?: boolean;
}

/** Opening a conversation waits for the one being opened, and needs the workspace loaded. */
export function canOpenConversation(activity: ShellActionContext): boolean {
  return !activity.openingConversation && activity.meId !== undefined;
}

/** Opens (or creates) the direct message with a person or Brivet. */
export const OPEN_DIRECT_MESSAGE_ACTION: ShellItemAction<DirectMessageTarget> = {
  id: 'conversation.open-direct-message',
  title: 'Message',
  enabled: ({ activity, item }) =>
    canOpenConversation(activity) &&
    item.participantId !== activity.meId &&
    !SEED_SAMPLE_MEMBER_IDS.includes(item.participantId),
  perform: ({ operations, item }) => operations.openDirectMessageWith(item.participantId, item.fromPalette ?? false),
};

/**
 * Why "Message" stays off for one of the seed's sample members, whose direct
 * messages are never shown; nothing for anyone else.
 */
export function sampleMemberNote(member: { id: string; displayName: string; handle: string }): string | undefined {
  if (!SEED_SAMPLE_MEMBER_IDS.includes(member.id)) return undefined;
  return `${member.displayName} is a sample member of the starting workspace and has no direct messages: mention @${member.handle} in a channel you share.`;
}

/** Deletes a channel with its local history, for its owners and admins; a refusal rejects with its sentence. */
export const DELETE_CHANNEL_ACTION: ShellItemAction<Conversation> = {
  id: 'channel.delete',
  title: 'Delete channel',
  shown: ({ item }) => item.kind === 'channel',
  enabled: ({ activity, item }) => activity.meId !== undefined && canManageChannel(item, activity.meId),
  perform: ({ operations, item }) => operations.deleteChannel(item.id),
};

/** Shows or hides the Chief of Staff's conversation beside the org chart; a window action, run by id. */
export const CHIEF_PANEL_ACTION = { id: 'chief.panel.toggle', title: 'Ask Chief of Staff' } as const;

/** Closing is always possible; opening finds the conversation in the loaded workspace, so it waits for that. */
export function canToggleChiefPanel(activity: ShellActionContext): boolean {
  return activity.chiefPanelOpen === true || activity.meId !== undefined;
}
