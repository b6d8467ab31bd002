// Which conversations the profile page lists for a Brivet: its channels, and
// for managers the direct messages it takes part in. The snapshot holds only
// conversations the owner may view; a manager also learns the names of the
// managed Brivet's other channels.
import type { BrivetChannel, Conversation, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';

export interface ListedChannel {
  channel: BrivetChannel;
  viewable: boolean;
}

export function brivetChannels(snapshot: DerivedWorkspaceSnapshot, brivetId: string): ListedChannel[] {
  const viewable = new Set(snapshot.conversations.map((conversation) => conversation.id));
  const managed = snapshot.brivetChannels[brivetId];
  const channels: BrivetChannel[] =
    managed ??
    snapshot.conversations.filter(
      (conversation) => conversation.kind === 'channel' && conversation.participantIds.includes(brivetId),
    );
  return channels.map((channel) => ({ channel, viewable: viewable.has(channel.id) }));
}

/** Direct messages (not threads) that have the Brivet as a member. */
export function brivetDirectMessages(snapshot: DerivedWorkspaceSnapshot, brivetId: string): Conversation[] {
  return snapshot.conversations.filter(
    (conversation) =>
      conversation.kind !== 'channel' &&
      conversation.parentConversationId === undefined &&
      conversation.participantIds.includes(brivetId),
  );
}
