// A turn's fresh look at the workspace: settings, membership and the
// organization chart may have changed while the delivery waited.
import type { ChatScope } from '../../data/journal/records';
import type { Conversation, Workspace } from '../../data/workspace/types';
import type { RefreshedWorkspace } from './dependencies';

// Only the records a turn acts on are re-read: the Brivets through the version
// store's sync, the chart, the workspace and its conversations. The journal's
// previews and the shown workspace are not the turn's to refresh; the sync's
// write of the stored workspace reaches the shown one.
export async function refreshWorkspace(scope: ChatScope, since?: number): Promise<RefreshedWorkspace> {
  const [{ chatScope, sameScope }, { getSyncedWorkspaceSnapshot }] = await Promise.all([
    import('../../data/workspace/scope'),
    import('../../data/workspace/sync'),
  ]);
  const snapshot = await getSyncedWorkspaceSnapshot(since);
  if (!sameScope(chatScope(snapshot), scope))
    throw new Error('The workspace changed while refreshing Brivet settings.');
  return {
    brivets: snapshot.brivets,
    orgChart: snapshot.orgChart,
    workspace: snapshot.workspace,
    conversations: snapshot.conversations,
    brivetChannels: snapshot.brivetChannels,
  };
}

/** The workspace and one conversation as they are now, for a deletion's permission check. */
export async function refreshModeration(
  scope: ChatScope,
  conversationId: string,
): Promise<{ workspace: Workspace; conversation: Conversation }> {
  const [{ chatScope, sameScope }, { getWorkspaceSnapshot }] = await Promise.all([
    import('../../data/workspace/scope'),
    import('../../data/workspace/sync'),
  ]);
  const snapshot = await getWorkspaceSnapshot();
  const conversation = snapshot.conversations.find((candidate) => candidate.id === conversationId);
  if (!sameScope(chatScope(snapshot), scope) || !conversation) {
    throw new Error('The workspace or conversation changed.');
  }
  return { workspace: snapshot.workspace, conversation };
}
