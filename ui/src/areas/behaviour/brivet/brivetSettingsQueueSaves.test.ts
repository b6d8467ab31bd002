import { afterEach, beforeEach, expect, it } from 'vitest';
import { desktopWorkspace, storedRecord } from '../../data/workspace/testing/pages';

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

it('commits quick successive edits of one Brivet one after the other, each against the one before', async () => {
  const { store, workspace } = await desktopWorkspace();
  const { queueBrivetSettingsSave } = await import('./brivetSettingsQueue');
  await workspace.getWorkspaceSnapshot();
  const saves = [
    queueBrivetSettingsSave('brivet-hermes', { statusText: 'One' }),
    queueBrivetSettingsSave('brivet-hermes', { statusText: 'Two', extroversion: 20 }),
  ];
  const [first, second] = await Promise.all(saves);
  expect(first?.statusText).toBe('One');
  expect(second).toMatchObject({ statusText: 'Two', extroversion: 20 });
  expect(storedRecord().state.brivets.find((brivet) => brivet.id === 'brivet-hermes')).toEqual(second);
  expect(store.repositories.get('brivet-hermes')?.map((version) => version.message)).toEqual([
    'Initial Brivet configuration',
    'Update Brivet settings (human-avery)',
    'Update Brivet settings (human-avery)',
  ]);
  await expect(queueBrivetSettingsSave('brivet-hermes', { contextMessages: 0 })).rejects.toThrow(
    'Invalid contextMessages.',
  );
});
