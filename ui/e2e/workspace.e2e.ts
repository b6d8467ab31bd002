import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';

interface StoredBrivet {
  id: string;
  handle: string;
  [key: string]: unknown;
}

interface StoredWorkspace {
  version: number;
  apiOrigin: string;
  state: {
    workspace: { id: string; chiefOfStaffId?: string };
    me: { id: string };
    brivets: StoredBrivet[];
    conversations: { id: string; participantIds: string[] }[];
    orgChart: { id: string; managerId?: string }[];
  };
}

describe('a fresh profile', () => {
  let home: Home;
  let app: App;

  beforeAll(async () => {
    home = makeHome();
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    home?.remove();
  });

  it('loads the seed, and its first snapshot commits the Chief of Staff to the version store', async () => {
    const { driver } = app;
    const readStored = async () =>
      JSON.parse(
        (await driver.executeScript('return localStorage.getItem("brivet.workspace.local.v1")')) ?? 'null',
      ) as StoredWorkspace | null;
    await driver.wait(async () => {
      const stored = await readStored();
      const chiefId = stored?.state.workspace.chiefOfStaffId;
      return chiefId !== undefined && stored!.state.orgChart.some((entry) => entry.id === chiefId);
    }, 20_000);
    const stored = (await readStored())!;
    const { state } = stored;
    expect(stored.apiOrigin).toBe('local');
    expect(state.workspace.id).toMatch(/^workspace-/);
    expect(state.conversations.find((c) => c.id === 'channel-general')?.participantIds).not.toContain('human-jordan');

    const chief = state.brivets.find((brivet) => brivet.id === state.workspace.chiefOfStaffId)!;
    expect(chief.id).toMatch(/^brivet-chief-/);
    expect(chief.handle).toBe('chief-of-staff');
    expect(state.orgChart.find((entry) => entry.id === 'brivet-persephone')?.managerId).toBe(chief.id);

    const scope = { workspaceId: state.workspace.id, userId: state.me.id, apiOrigin: 'local' };
    const history = await invokeInPage(driver, 'brivet_version_history', { scope, id: chief.id });
    expect(history.ok).toBe(true);
    expect(history.value).toMatchObject([{ version: '1.0.0', message: 'Initial Brivet configuration' }]);

    // Every seed Brivet has its repository, holding what the workspace shows.
    const synced = await invokeInPage(driver, 'brivet_versions_sync', { scope, brivets: [] });
    expect(synced.ok).toBe(true);
    const committed = (synced.value as { brivet: StoredBrivet }[]).map((record) => record.brivet);
    expect(committed.map((brivet) => brivet.id).sort()).toEqual([...state.brivets.map((brivet) => brivet.id)].sort());
    expect(committed.find((brivet) => brivet.id === chief.id)).toEqual(chief);

    // The snapshot also reads the conversation journal's previews: the
    // window loaded the workspace without an error.
    const journal = await invokeInPage(driver, 'chat_history_previews', { scope });
    expect(journal.ok).toBe(true);
    expect(
      await driver.executeScript('return document.querySelector("#main-surface [role=alert]")?.textContent ?? null'),
    ).toBeNull();
  });
});
