// Channel operations: quick local edits that read and write the stored state
// directly, outside the mutation chain.
import { canManageChannel, canRemoveChannelMember } from './rules';
import { loadWorkspace, saveWorkspace } from './store';
import type { ChannelRole, Conversation, WorkspaceSnapshot } from './types';

const CHANNEL_NAME = /^[\p{L}\p{N}][\p{L}\p{N}_-]{0,79}$/u;

/** Appends a channel the owner owns, with extra members (a pod's, for example). */
export function addChannel(
  state: WorkspaceSnapshot,
  name: string,
  extraMemberIds: readonly string[] = [],
): Conversation {
  const ownerId = state.me.id;
  const members = [...new Set([ownerId, ...extraMemberIds])];
  const channel: Conversation = {
    id: `channel-${crypto.randomUUID()}`,
    kind: 'channel',
    name,
    participantIds: members,
    memberRoles: Object.fromEntries(members.map((id) => [id, id === ownerId ? 'owner' : 'member'] as const)),
    unreadCount: 0,
    lastMessagePreview: '',
    updatedAt: new Date().toISOString(),
  };
  state.conversations.push(channel);
  state.messages = { ...(state.messages ?? {}), [channel.id]: [] };
  return channel;
}

export async function createChannel(name: string): Promise<Conversation> {
  const state = loadWorkspace();
  const wanted = name.trim().toLowerCase();
  if (!CHANNEL_NAME.test(wanted))
    throw new Error('Use 1–80 letters, numbers, hyphens, or underscores for the channel name.');
  if (
    state.conversations.some(
      (conversation) => conversation.kind === 'channel' && conversation.name.toLowerCase() === wanted,
    )
  ) {
    throw new Error('A channel with that name already exists.');
  }
  const channel = addChannel(state, wanted);
  saveWorkspace(state);
  return channel;
}

/** Removes a channel from the workspace; its journal on disk is kept. */
export async function deleteChannel(conversationId: string): Promise<void> {
  const state = loadWorkspace();
  const channel = state.conversations.find((conversation) => conversation.id === conversationId);
  if (!channel || !canManageChannel(channel, state.me.id)) {
    throw new Error('Only channel owners and admins can delete this channel.');
  }
  state.conversations = state.conversations.filter((conversation) => conversation.id !== conversationId);
  if (state.messages) delete state.messages[conversationId];
  for (const group of state.organizationGroups ?? []) {
    if (group.channelId === conversationId) delete group.channelId;
  }
  saveWorkspace(state);
}

export async function inviteToChannel(conversationId: string, participantId: string): Promise<Conversation> {
  const state = loadWorkspace();
  const channel = state.conversations.find((conversation) => conversation.id === conversationId);
  if (!channel || !canManageChannel(channel, state.me.id)) {
    throw new Error('Only channel owners and admins can invite members.');
  }
  const known =
    participantId === state.me.id ||
    state.participants.some((person) => person.id === participantId) ||
    state.brivets.some((brivet) => brivet.id === participantId);
  if (!known) throw new Error('This participant is no longer in the workspace.');
  if (channel.participantIds.includes(participantId)) return channel;
  channel.participantIds.push(participantId);
  channel.memberRoles = { ...(channel.memberRoles ?? {}), [participantId]: 'member' satisfies ChannelRole };
  saveWorkspace(state);
  return channel;
}

export async function removeChannelMember(conversationId: string, participantId: string): Promise<Conversation> {
  const state = loadWorkspace();
  const channel = state.conversations.find((conversation) => conversation.id === conversationId);
  if (!channel || !canRemoveChannelMember(channel, state.me.id, participantId)) {
    throw new Error('Only channel owners or admins can remove eligible members.');
  }
  channel.participantIds = channel.participantIds.filter((id) => id !== participantId);
  if (channel.memberRoles) delete channel.memberRoles[participantId];
  saveWorkspace(state);
  return channel;
}
