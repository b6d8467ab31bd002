// A turn's fresh look at the workspace: settings, membership and the
// organization chart may have changed while the delivery waited.
import type { ChatScope } from '../journal/records';
import type { RefreshedWorkspace } from './dependencies';

export async function refreshWorkspace(scope: ChatScope): Promise<RefreshedWorkspace> {
  const { chatScope, getWorkspaceSnapshot, sameScope } = await import('../workspace');
  const snapshot = await getWorkspaceSnapshot();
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
