// A page in the desktop app with an in-memory version store, the seed
// workspace synced once (so the Chief of Staff exists), and the save paths
// bound to the given services.
import { desktopWorkspace, type DesktopWorkspace } from '../../../data/workspace/testing/pages';
import type { WorkspaceSnapshot } from '../../../data/workspace/types';
import type { ConfigurationServices } from '../configurationServices';

export const OWNER = 'human-avery';

export interface SavePage extends DesktopWorkspace {
  saves: ReturnType<typeof import('../configurationSaves').createConfigurationSaves>;
  chiefId: string;
  /** Versions committed for a Brivet, oldest first, by message. */
  messages(brivetId: string): string[];
  /** A direct local edit of the stored workspace, as another part of the page makes one. */
  edit(change: (state: WorkspaceSnapshot) => void): void;
}

export async function savePage(services: ConfigurationServices = {}): Promise<SavePage> {
  const page = await desktopWorkspace();
  page.host.handlers.brivet_usage_validate = () => null;
  const { createConfigurationSaves } = await import('../configurationSaves');
  const snapshot = await page.workspace.getWorkspaceSnapshot();
  return {
    ...page,
    saves: createConfigurationSaves(services),
    chiefId: snapshot.workspace.chiefOfStaffId!,
    messages: (brivetId) => (page.store.repositories.get(brivetId) ?? []).map((version) => version.message),
    edit(change) {
      const state = page.workspace.loadWorkspace();
      change(state);
      page.workspace.saveWorkspace(state);
    },
  };
}
