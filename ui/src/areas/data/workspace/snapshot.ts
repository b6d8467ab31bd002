import type { ConversationPreview } from '../journal/records';
import { readDirectMessageIndex, isHiddenSeedDirectMessage } from './dmIndex';
import { canViewConversation, isHierarchicalManager } from './rules';
import { chatScope } from './scope';
import type { BrivetChannel, Conversation, DerivedWorkspaceSnapshot, WorkspaceSnapshot } from './types';

/** Every conversation of the workspace: the stored ones, with the DM index on top. */
export function workspaceConversations(state: WorkspaceSnapshot): Conversation[] {
  const merged = new Map<string, Conversation>();
  for (const conversation of state.conversations) {
    if (!isHiddenSeedDirectMessage(conversation, state.me.id)) merged.set(conversation.id, conversation);
  }
  for (const conversation of readDirectMessageIndex(chatScope(state))) merged.set(conversation.id, conversation);
  for (const conversation of [...merged.values()]) {
    if (conversation.parentConversationId === undefined) continue;
    const parent = merged.get(conversation.parentConversationId);
    if (
      !parent ||
      parent.parentConversationId !== undefined ||
      parent.kind === 'channel' ||
      parent.kind !== conversation.kind
    ) {
      throw new Error('A saved DM thread has an invalid parent. Existing history has been preserved.');
    }
    // A thread's members are always those of its DM.
    merged.set(conversation.id, { ...conversation, participantIds: [...parent.participantIds] });
  }
  return [...merged.values()];
}

function channelsOfManagedBrivets(
  state: WorkspaceSnapshot,
  conversations: readonly Conversation[],
): Record<string, BrivetChannel[]> {
  const channels = conversations.filter((conversation) => conversation.kind === 'channel');
  const result: Record<string, BrivetChannel[]> = {};
  for (const brivet of state.brivets) {
    if (!isHierarchicalManager(state.orgChart, state.me.id, brivet.id)) continue;
    result[brivet.id] = channels
      .filter((channel) => channel.participantIds.includes(brivet.id))
      .map(({ id, name, description }) => ({ id, name, description }));
  }
  return result;
}

/** The snapshot other areas read: what the owner may see, with the journal's latest previews. */
export function deriveSnapshot(
  state: WorkspaceSnapshot,
  previews: Record<string, ConversationPreview> = {},
): DerivedWorkspaceSnapshot {
  const conversations = workspaceConversations(state);
  return {
    workspace: state.workspace,
    me: state.me,
    conversations: conversations
      .filter((conversation) => canViewConversation(state, conversation))
      .map((conversation) => {
        const preview = previews[conversation.id];
        return preview
          ? { ...conversation, lastMessagePreview: preview.lastMessagePreview, updatedAt: preview.updatedAt }
          : conversation;
      }),
    participants: state.participants,
    brivets: state.brivets,
    orgChart: state.orgChart,
    organizationGroups: state.organizationGroups ?? [],
    brivetChannels: channelsOfManagedBrivets(state, conversations),
  };
}
