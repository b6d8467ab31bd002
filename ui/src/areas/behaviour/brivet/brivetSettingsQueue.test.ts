import { beforeEach, expect, it, vi } from 'vitest';
import type { BrivetConfiguration } from '../../data/workspace/types';

const brivet = { id: 'brivet-a', kind: 'brivet', displayName: 'A' } as BrivetConfiguration;
const workspace = vi.hoisted(() => ({
  brivets: [] as BrivetConfiguration[],
  saves: [] as string[],
}));

vi.mock('../../data/workspace', () => ({
  getWorkspaceSnapshot: async () => ({ brivets: workspace.brivets }),
}));
vi.mock('./configurationSaves', () => ({
  setBrivetSettings: async (id: string, settings: Record<string, unknown>, expected: BrivetConfiguration) => {
    workspace.saves.push(`start ${JSON.stringify(settings)}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
    workspace.saves.push(`end ${JSON.stringify(settings)}`);
    return { ...expected, ...settings, id };
  },
}));

const { queueBrivetSettingsSave } = await import('./brivetSettingsQueue');

beforeEach(() => {
  workspace.brivets = [brivet];
  workspace.saves = [];
});

it('saves one Brivet at a time against the stored Brivet and returns the committed one', async () => {
  const saves = [
    queueBrivetSettingsSave('brivet-a', { title: 'One' }),
    queueBrivetSettingsSave('brivet-a', { title: 'Two' }),
  ];
  await expect(Promise.all(saves)).resolves.toEqual([
    { ...brivet, title: 'One' },
    { ...brivet, title: 'Two' },
  ]);
  expect(workspace.saves).toEqual([
    'start {"title":"One"}',
    'end {"title":"One"}',
    'start {"title":"Two"}',
    'end {"title":"Two"}',
  ]);
});

it('refuses a Brivet that is gone', async () => {
  workspace.brivets = [];
  await expect(queueBrivetSettingsSave('brivet-a', { title: 'x' })).rejects.toThrow(
    'This Brivet is no longer available.',
  );
});
