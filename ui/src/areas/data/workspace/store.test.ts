import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SEED_WORKSPACE } from './seed';
import { desktopWorkspace, previewWorkspace, storedRecord } from './testing/pages';
import type { WorkspaceSnapshot } from './types';

const UNREADABLE = 'Local workspace could not be read. Existing data has been preserved.';
const KEY = 'brivet.workspace.local.v1';

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

function olderState(id: string): WorkspaceSnapshot {
  const state = structuredClone(SEED_WORKSPACE);
  state.workspace.id = id;
  return state;
}

describe('a first start', () => {
  it('creates the seed, corrects it once, and the first snapshot appoints and commits a Chief of Staff', async () => {
    const { workspace, store } = await desktopWorkspace();
    const state = workspace.loadWorkspace();
    const record = storedRecord();
    expect(record.version).toBe(1);
    expect(record.apiOrigin).toBe('local');
    expect(state.workspace.id).toMatch(/^workspace-[0-9a-f-]{36}$/);
    const general = state.conversations.find((c) => c.id === 'channel-general')!;
    expect(general.participantIds).toEqual(['human-avery', 'brivet-persephone']);
    expect(general.memberRoles).toEqual({ 'human-avery': 'owner', 'brivet-persephone': 'member' });
    expect(state.conversations.find((c) => c.id === 'channel-product')?.memberRoles).toEqual({
      'human-avery': 'owner',
      'brivet-hermes': 'member',
      'brivet-persephone': 'member',
    });
    const marker = `brivet.channel-membership-correction.v1:${JSON.stringify(['local', state.workspace.id, 'human-avery'])}`;
    expect(JSON.parse(localStorage.getItem(marker)!)).toBe('done');

    const snapshot = await workspace.getWorkspaceSnapshot();
    const chief = workspace.findChiefOfStaff(snapshot)!;
    expect(chief.id).toMatch(/^brivet-chief-[0-9a-f-]{36}$/);
    expect(chief).toMatchObject({ handle: 'chief-of-staff', soul: 'cli:codex', autonomy: 'suggest', extroversion: 0 });
    const managerOf = (id: string) => snapshot.orgChart.find((entry) => entry.id === id)?.managerId;
    expect(managerOf(chief.id)).toBe('human-avery');
    expect(managerOf('brivet-persephone')).toBe(chief.id);
    expect(managerOf('brivet-hermes')).toBe(chief.id);
    expect(managerOf('human-jordan')).toBe('human-avery');
    expect(snapshot.brivets.map((b) => b.id)).toEqual(['brivet-persephone', 'brivet-hermes', chief.id]);
    expect(store.repositories.get(chief.id)?.map((v) => v.message)).toEqual(['Initial Brivet configuration']);
    expect(snapshot.organizationGroups).toEqual([]);
    expect(snapshot).not.toHaveProperty('messages');
  });

  it.each<[string, Record<string, unknown>, string, string]>([
    [
      'an older state with its origin',
      { 'brivet-desktop:mock-state': olderState('old-mock'), 'brivet.local-origin.v1': 'https://old.example' },
      'old-mock',
      'https://old.example',
    ],
    [
      'an older cached workspace',
      {
        'brivet.workspace-cache.v1:https://api.brivet.app': olderState('old-cache'),
        'brivet-desktop:mock-state': olderState('old-mock'),
      },
      'old-cache',
      'https://api.brivet.app',
    ],
    ['an older state alone', { 'brivet-desktop:mock-state': olderState('old-mock') }, 'old-mock', 'mock'],
    ['an unusable older state', { 'brivet-desktop:mock-state': { workspace: {} } }, 'workspace-', 'local'],
  ])('imports %s', async (_, stored, workspaceId, origin) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, JSON.stringify(value));
    const workspace = await previewWorkspace();
    const state = workspace.loadWorkspace();
    expect(state.workspace.id.startsWith(workspaceId)).toBe(true);
    expect(storedRecord().apiOrigin).toBe(origin);
    expect(workspace.localWorkspaceScope()).toEqual({
      workspaceId: state.workspace.id,
      userId: 'human-avery',
      apiOrigin: origin,
    });
    if (workspaceId === 'old-cache') expect(state.messages).toEqual({});
    // The corrections ran on the imported state too.
    expect(state.conversations.find((c) => c.id === 'channel-general')?.participantIds).not.toContain('human-jordan');
  });
});

describe('a stored record', () => {
  it.each([
    ['version 2', (record: Record<string, any>) => ({ ...record, version: 2 })],
    [
      'no owner id',
      (record: Record<string, any>) => ({ ...record, state: { ...record.state, me: { displayName: 'x' } } }),
    ],
    ['no origin', (record: Record<string, any>) => ({ ...record, apiOrigin: undefined })],
  ])('with %s fails the load and stays untouched', async (_, damage) => {
    const workspace = await previewWorkspace();
    workspace.loadWorkspace();
    const text = JSON.stringify(damage(storedRecord()));
    localStorage.setItem(KEY, text);
    expect(() => workspace.loadWorkspace()).toThrow(UNREADABLE);
    await expect(workspace.getWorkspaceSnapshot()).rejects.toThrow(UNREADABLE);
    expect(localStorage.getItem(KEY)).toBe(text);
  });

  it('runs the membership correction once per scope, but always gives channels their roles', async () => {
    const workspace = await previewWorkspace();
    const state = workspace.loadWorkspace();
    const general = state.conversations.find((c) => c.id === 'channel-general')!;
    general.participantIds.push('human-jordan');
    delete general.memberRoles;
    workspace.saveWorkspace(state);
    const again = workspace.loadWorkspace().conversations.find((c) => c.id === 'channel-general')!;
    expect(again.participantIds).toContain('human-jordan');
    expect(again.memberRoles?.['human-jordan']).toBe('member');
  });

  it('gives up the cached model catalogs once when storage is full', async () => {
    const workspace = await previewWorkspace();
    const state = workspace.loadWorkspace();
    const catalogs = [
      'brivet-hosted-soul-catalog-v1',
      'brivet-hosted-soul-catalog-v2',
      'brivet-featherless-soul-catalog-v1',
    ];
    for (const key of [...catalogs, 'brivet-ui-view']) localStorage.setItem(key, '"x"');
    const original = Storage.prototype.setItem;
    let failures = 1;
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key, value) {
      if (key === KEY && failures-- > 0) throw new DOMException('full', 'QuotaExceededError');
      original.call(this, key, value);
    });
    try {
      state.workspace.name = 'Renamed';
      workspace.saveWorkspace(state);
      expect(storedRecord().state.workspace.name).toBe('Renamed');
      expect(catalogs.map((key) => localStorage.getItem(key))).toEqual([null, null, null]);
      expect(localStorage.getItem('brivet-ui-view')).toBe('"x"');

      failures = 2;
      state.workspace.name = 'Lost';
      expect(() => workspace.saveWorkspace(state)).toThrow('full');
      expect(storedRecord().state.workspace.name).toBe('Renamed');
    } finally {
      setItem.mockRestore();
    }
  });

  it('is not written again by a sync that changed nothing', async () => {
    const { workspace } = await desktopWorkspace();
    await workspace.getWorkspaceSnapshot();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    try {
      await workspace.getWorkspaceSnapshot();
      expect(setItem.mock.calls.filter(([key]) => key === KEY)).toEqual([]);

      const state = workspace.loadWorkspace();
      state.workspace.name = 'Renamed';
      workspace.saveWorkspace(state);
      expect(setItem.mock.calls.filter(([key]) => key === KEY)).toHaveLength(1);
      expect(storedRecord().state.workspace.name).toBe('Renamed');
    } finally {
      setItem.mockRestore();
    }
  });

  it('cannot be written without an origin', async () => {
    const workspace = await previewWorkspace();
    expect(() => workspace.saveWorkspace(structuredClone(SEED_WORKSPACE))).toThrow(
      'Local workspace identity is unavailable. Existing data has been preserved.',
    );
    expect(localStorage.getItem(KEY)).toBeNull();
  });
});

it('builds the scope in a fixed key order from the stored origin, then the local origin, then the default', async () => {
  const workspace = await previewWorkspace();
  const snapshot = { workspace: { id: 'w' }, me: { id: 'u' } };
  expect(JSON.stringify(workspace.chatScope(snapshot))).toBe(
    '{"workspaceId":"w","userId":"u","apiOrigin":"https://api.brivet.app"}',
  );
  localStorage.setItem('brivet.local-origin.v1', '"https://mine.example"');
  expect(workspace.chatScope(snapshot).apiOrigin).toBe('https://mine.example');
  workspace.loadWorkspace();
  expect(workspace.chatScope(snapshot).apiOrigin).toBe('local');
  expect(workspace.apiSourceLabel()).toBe('Local workspace');
});
