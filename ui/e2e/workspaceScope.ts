// The chat scope of the workspace the running window made for itself, read
// from what the page stored once the seeded workspace has its Chief of Staff.
import type { App } from './harness';

export interface WorkspaceScope {
  workspaceId: string;
  userId: string;
  apiOrigin: string;
}

interface StoredWorkspace {
  apiOrigin: string;
  state: { workspace: { id: string; chiefOfStaffId?: string }; me: { id: string } };
}

export async function waitForWorkspaceScope(app: App, timeoutMs = 20_000): Promise<WorkspaceScope> {
  const stored = async () =>
    JSON.parse(
      (await app.driver.executeScript<string | null>('return localStorage.getItem("brivet.workspace.local.v1")')) ??
        'null',
    ) as StoredWorkspace | null;
  await app.driver.wait(async () => (await stored())?.state.workspace.chiefOfStaffId !== undefined, timeoutMs);
  const { state, apiOrigin } = (await stored())!;
  return { workspaceId: state.workspace.id, userId: state.me.id, apiOrigin };
}
