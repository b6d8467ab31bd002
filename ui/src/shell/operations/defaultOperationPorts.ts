// The modules behind the shell's operations, loaded on first use.
import { proposeBrivetName } from '../../areas/behaviour/brivet/nameProposal';
import { getLocalWorkspaceSnapshot } from '../../areas/data/workspace/sync';
import type { BrivetCreationPorts } from './brivetCreation';
import type { ChannelDeletionPorts } from './channelDeletion';

export const DEFAULT_CHANNEL_DELETION_PORTS: ChannelDeletionPorts = {
  readJournal: async (scope, conversationId) =>
    (await import('../../areas/data/journal/journalClient')).readChatJournal(scope, conversationId),
  saveDeletions: async (scope, messages) =>
    (await import('../../areas/data/journal/journalClient')).saveMessageDeletions(scope, messages),
  // Images go the way the conversation engine removes them.
  deleteImage: async (scope, conversationId, messageId, media) => {
    const { DEFAULT_SESSION_DEPENDENCIES } = await import('../../areas/behaviour/engine/defaultDependencies');
    await DEFAULT_SESSION_DEPENDENCIES.deleteImage?.(scope, conversationId, messageId, media);
  },
  deleteChannel: async (conversationId) =>
    (await import('../../areas/data/workspace/channels')).deleteChannel(conversationId),
};

export const DEFAULT_BRIVET_CREATION_PORTS: BrivetCreationPorts = {
  localSnapshot: () => getLocalWorkspaceSnapshot(),
  openDirectMessage: async (participantId, snapshot) =>
    (await import('../../areas/data/workspace/directMessages')).openDirectMessage(participantId, snapshot),
  createThread: async (parentId, snapshot, name) =>
    (await import('../../areas/data/workspace/directMessages')).createDirectMessageThread(parentId, snapshot, name),
  proposeSetup: (snapshot) => proposeBrivetName(snapshot),
  session: async (scope, conversationId) =>
    (await import('../../areas/behaviour/engine')).brivetChatSession(scope, conversationId),
};
