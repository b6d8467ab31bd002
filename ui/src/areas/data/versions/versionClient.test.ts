import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../../native/testing/fakeHost';
import type { BrivetConfiguration } from '../../../native/records/workspace';
import { fakeVersionStore } from './testing/fakeVersionStore';

const scope = { workspaceId: 'workspace-1', userId: 'human-avery', apiOrigin: 'local' };
const brivet: BrivetConfiguration = {
  id: 'brivet-hermes',
  kind: 'brivet',
  displayName: 'Hermes',
  handle: 'hermes',
  presence: 'online',
  title: 'Comms Brivet',
  brain: 'none',
  soul: 'hermes-4',
  autonomy: 'suggest',
  canPassThroughBrainResults: false,
  systemPrompt: 'Move context.',
};
const UNREADABLE = 'Brivet history could not be read. Existing data has been preserved.';
const historyKey = `brivet.versions.preview.v1:${JSON.stringify(['local', 'workspace-1', 'human-avery', 'brivet-hermes'])}`;

async function loadPage() {
  vi.resetModules();
  return import('./versionClient');
}

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

describe('in the browser preview', () => {
  it('keeps a local history: the previous record first, unchanged saves skipped, restores labelled', async () => {
    const versions = await loadPage();
    const edited = { ...brivet, title: 'Edited' };
    expect(await versions.saveBrivetVersion(scope, edited, 'Edit title', brivet)).toEqual(edited);
    await versions.saveBrivetVersion(scope, { ...edited }, 'Same again');
    let history = await versions.brivetVersionHistory(scope, brivet.id);
    expect(history.map(({ version, message }) => [version, message])).toEqual([
      ['1.0.1', 'Edit title'],
      ['1.0.0', 'Initial Brivet configuration'],
    ]);
    expect(history[0]?.commit).toMatch(/^preview-[0-9a-f-]{36}$/);
    expect(versions.knownRevision(scope, brivet.id)).toBe(history[0]?.commit);

    await versions.saveBrivetVersion(scope, { ...brivet, title: 'Third' }, 'Third');
    history = await versions.brivetVersionHistory(scope, brivet.id);
    expect(await versions.restoreBrivetVersion(scope, brivet.id, history[2]!.commit)).toEqual(brivet);
    history = await versions.brivetVersionHistory(scope, brivet.id);
    expect(history.map(({ version, message }) => [version, message])).toEqual([
      ['1.0.3', 'Restore version 1.0.0'],
      ['1.0.2', 'Third'],
      ['1.0.1', 'Edit title'],
      ['1.0.0', 'Initial Brivet configuration'],
    ]);
    await expect(versions.restoreBrivetVersion(scope, brivet.id, 'preview-unknown')).rejects.toThrow(
      'That version does not belong to this Brivet.',
    );
  });

  it('syncs to the newest preview entry, and keeps Brivets without history as given', async () => {
    let versions = await loadPage();
    await versions.saveBrivetVersion(scope, { ...brivet, title: 'Saved' }, 'Save');
    versions = await loadPage();
    expect(versions.knownRevision(scope, brivet.id)).toBeUndefined();
    const other = { ...brivet, id: 'brivet-other' };
    const synced = await versions.syncBrivetVersions(scope, [brivet, other]);
    expect(synced.map((b) => b.title)).toEqual(['Saved', 'Comms Brivet']);
    expect(versions.knownRevision(scope, brivet.id)).toMatch(/^preview-/);
    expect(versions.knownRevision(scope, other.id)).toBeUndefined();
  });

  it.each([
    ['an entry without a commit', [{ brivet, timestamp: 1, message: 'm' }]],
    [
      'an entry of another Brivet',
      [{ brivet: { ...brivet, id: 'brivet-x' }, commit: 'preview-1', timestamp: 1, message: 'm' }],
    ],
    ['text that is not JSON', '['],
    ['an object', { commit: 'preview-1' }],
  ])('refuses every operation on a history holding %s and leaves it untouched', async (_, stored) => {
    const text = typeof stored === 'string' ? stored : JSON.stringify(stored);
    localStorage.setItem(historyKey, text);
    const versions = await loadPage();
    await expect(versions.saveBrivetVersion(scope, brivet, 'Save')).rejects.toThrow(UNREADABLE);
    await expect(versions.brivetVersionHistory(scope, brivet.id)).rejects.toThrow(UNREADABLE);
    await expect(versions.syncBrivetVersions(scope, [brivet])).rejects.toThrow(UNREADABLE);
    await expect(versions.restoreBrivetVersion(scope, brivet.id, 'preview-1')).rejects.toThrow(UNREADABLE);
    expect(localStorage.getItem(historyKey)).toBe(text);
  });

  it('reports no git and no desktop', async () => {
    const versions = await loadPage();
    expect(await versions.readGitStatus()).toEqual({ available: false, desktop: false });
  });
});

describe('in the desktop app', () => {
  it('sends the revision it last saw, empty before the first sync, and passes refusals through', async () => {
    const store = fakeVersionStore();
    const host = installFakeHost(store.handlers);
    const versions = await loadPage();
    await versions.saveBrivetVersion(scope, brivet, 'First');
    expect(host.callsOf('brivet_version_save')[0]).toMatchObject({ expected: '', message: 'First' });

    // A reload forgets the revision: the store refuses a save from stale knowledge until a sync.
    const reloaded = await loadPage();
    await expect(reloaded.saveBrivetVersion(scope, { ...brivet, title: 'x' }, 'Stale')).rejects.toBe(
      'This Brivet changed in another window. Reload before saving.',
    );
    const [committed] = await reloaded.syncBrivetVersions(scope, [{ ...brivet, title: 'ignored' }]);
    expect(committed).toEqual(brivet);
    const revision = reloaded.knownRevision(scope, brivet.id);
    await reloaded.saveBrivetVersion(scope, { ...brivet, title: 'Second' }, 'Second');
    expect(host.callsOf('brivet_version_save').at(-1)).toMatchObject({ expected: revision });

    const history = await reloaded.brivetVersionHistory(scope, brivet.id);
    expect(history.map((version) => version.message)).toEqual(['Second', 'First']);
    expect(await reloaded.restoreBrivetVersion(scope, brivet.id, history[1]!.commit)).toEqual(brivet);
    expect(host.callsOf('brivet_version_restore')[0]).toMatchObject({ id: brivet.id, expected: history[0]!.commit });
    expect(await reloaded.readGitStatus()).toEqual({ available: true, version: '2.39.5', desktop: true });
  });

  it('keeps the given Brivets when git is missing, and raises other sync failures', async () => {
    const store = fakeVersionStore();
    store.gitAvailable = false;
    installFakeHost(store.handlers);
    const versions = await loadPage();
    await expect(versions.syncBrivetVersions(scope, [brivet])).resolves.toEqual([brivet]);
    await expect(versions.syncBrivetVersions(scope, [{ ...brivet, kind: 'Brivet' as 'brivet' }])).rejects.toBe(
      'Invalid Brivet configuration.',
    );
  });
});
