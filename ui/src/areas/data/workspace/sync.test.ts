import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fakeVersionStore } from '../versions/testing/fakeVersionStore';
import { desktopWorkspace, previewWorkspace, storedRecord } from './testing/pages';

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

describe('syncing with the version store', () => {
  it('adopts a Brivet with the chief-of-staff handle instead of creating one', async () => {
    const workspace = await previewWorkspace();
    const state = workspace.loadWorkspace();
    const hermes = state.brivets.find((b) => b.id === 'brivet-hermes')!;
    hermes.handle = 'chief-of-staff';
    state.orgChart.push({
      id: 'workspace-chief-of-staff',
      kind: 'human',
      displayName: 'Chief',
      handle: 'x',
      presence: 'online',
      title: '',
    });
    workspace.saveWorkspace(state);
    const snapshot = await workspace.getWorkspaceSnapshot();
    expect(snapshot.workspace.chiefOfStaffId).toBe('brivet-hermes');
    expect(snapshot.brivets).toHaveLength(2);
    expect(snapshot.orgChart.map((entry) => [entry.id, entry.managerId])).toEqual([
      ['human-avery', undefined],
      ['human-jordan', 'human-avery'],
      ['brivet-persephone', 'brivet-hermes'],
      ['brivet-hermes', 'human-avery'],
    ]);
  });

  it('stops while the appointed chief is missing, and changes nothing', async () => {
    const workspace = await previewWorkspace();
    const state = workspace.loadWorkspace();
    state.workspace.chiefOfStaffId = 'brivet-gone';
    workspace.saveWorkspace(state);
    const before = localStorage.getItem('brivet.workspace.local.v1');
    await expect(workspace.getWorkspaceSnapshot()).rejects.toThrow(
      'The appointed Chief of staff is missing. Existing data has been preserved.',
    );
    expect(localStorage.getItem('brivet.workspace.local.v1')).toBe(before);
  });

  it('takes the committed configurations, refreshes chart copies and keeps reporting lines', async () => {
    const { workspace, store } = await desktopWorkspace();
    await workspace.getWorkspaceSnapshot();
    // Another window committed a change, and created a Brivet this page does not know.
    const hermes = store.repositories.get('brivet-hermes')!.at(-1)!.brivet;
    store.handlers.brivet_version_save!({
      brivet: { ...hermes, title: 'Renamed' },
      expected: store.repositories.get('brivet-hermes')!.at(-1)!.commit,
      message: 'x',
    });
    store.handlers.brivet_version_save!({
      brivet: { ...hermes, id: 'brivet-zz', handle: 'zz' },
      expected: '',
      message: 'x',
    });
    const snapshot = await workspace.getWorkspaceSnapshot();
    const chief = workspace.findChiefOfStaff(snapshot)!;
    expect(snapshot.brivets.map((b) => b.id)).toEqual(['brivet-persephone', 'brivet-hermes', chief.id, 'brivet-zz']);
    expect(snapshot.orgChart.find((entry) => entry.id === 'brivet-hermes')).toMatchObject({
      title: 'Renamed',
      managerId: chief.id,
    });
    expect(snapshot.orgChart.find((entry) => entry.id === 'brivet-zz')?.managerId).toBe(chief.id);
    expect(storedRecord().state.brivets.find((b) => b.id === 'brivet-hermes')?.title).toBe('Renamed');
  });

  it('keeps a direct local edit made while the sync waits for the store', async () => {
    const store = fakeVersionStore();
    const sync = store.handlers.brivet_versions_sync!;
    let release!: () => void;
    store.handlers.brivet_versions_sync = (args) => new Promise((resolve) => (release = () => resolve(sync(args))));
    const { workspace } = await desktopWorkspace(store);
    const snapshot = workspace.getWorkspaceSnapshot();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await workspace.createChannel('design');
    release();
    const synced = await snapshot;
    expect(synced.conversations.map((c) => c.name)).toContain('design');
    expect(workspace.findChiefOfStaff(synced)).toBeDefined();
  });

  it('runs chained operations strictly one after another, and a failure does not break the chain', async () => {
    const { workspace } = await desktopWorkspace();
    const order: string[] = [];
    const slow = workspace.runWorkspaceMutation(async () => {
      order.push('first start');
      await new Promise((resolve) => setTimeout(resolve, 10));
      order.push('first end');
      throw new Error('first failed');
    });
    const snapshot = workspace.getWorkspaceSnapshot().then(() => order.push('snapshot'));
    const last = workspace.runWorkspaceMutation(() => order.push('last'));
    await expect(slow).rejects.toThrow('first failed');
    await Promise.all([snapshot, last]);
    expect(order).toEqual(['first start', 'first end', 'snapshot', 'last']);
  });

  it('shows the Brivets as stored when git is missing', async () => {
    const store = fakeVersionStore();
    store.gitAvailable = false;
    const { workspace } = await desktopWorkspace(store);
    const snapshot = await workspace.getWorkspaceSnapshot();
    expect(snapshot.brivets.map((b) => b.handle)).toEqual(['persephone', 'hermes', 'chief-of-staff']);
  });

  it('raises any other failure of the version store', async () => {
    const store = fakeVersionStore();
    store.handlers.brivet_versions_sync = () => {
      throw 'Brivet history is busy. Restart the app and try again.';
    };
    const { workspace } = await desktopWorkspace(store);
    await expect(workspace.getWorkspaceSnapshot()).rejects.toBe(
      'Brivet history is busy. Restart the app and try again.',
    );
  });
});

it('stores a committed configuration in the workspace and its chart', async () => {
  const { workspace } = await desktopWorkspace();
  const snapshot = await workspace.getWorkspaceSnapshot();
  const chief = workspace.findChiefOfStaff(snapshot)!;
  const hermes = snapshot.brivets.find((b) => b.id === 'brivet-hermes')!;
  workspace.storeSavedBrivet({ ...hermes, title: 'Stored' });
  workspace.storeSavedBrivet({ ...hermes, id: 'brivet-new', handle: 'new' });
  const state = workspace.loadWorkspace();
  expect(state.brivets.find((b) => b.id === 'brivet-hermes')?.title).toBe('Stored');
  expect(state.orgChart.find((entry) => entry.id === 'brivet-hermes')).toMatchObject({
    title: 'Stored',
    managerId: chief.id,
  });
  expect(state.orgChart.find((entry) => entry.id === 'brivet-new')?.managerId).toBe(chief.id);
});
