import { beforeEach, describe, expect, it } from 'vitest';
import { desktopWorkspace, storedRecord } from './testing/pages';

beforeEach(() => localStorage.clear());

const managerOf = (id: string) => storedRecord().state.orgChart.find((entry) => entry.id === id)?.managerId;

describe('changing a reporting line', () => {
  it('moves a Brivet under another member and writes the chart', async () => {
    const { workspace } = await desktopWorkspace();
    await workspace.setBrivetManager('brivet-persephone', 'brivet-hermes');
    expect(managerOf('brivet-persephone')).toBe('brivet-hermes');
  });

  it.each([
    ['the Brivet itself', 'brivet-persephone', 'brivet-persephone', 'Choose another workspace member as manager.'],
    ['someone outside the chart', 'brivet-persephone', 'ghost', 'Choose another workspace member as manager.'],
    ['one of its own reports', 'chief', 'brivet-hermes', 'Reporting lines must not form a cycle.'],
    ['a Brivet nobody manages', 'ghost', 'human-avery', 'Only a hierarchical manager can change a reporting line.'],
  ])('refuses %s and leaves the chart as it was', async (_, brivetId, managerId, refusal) => {
    const { workspace } = await desktopWorkspace();
    const snapshot = await workspace.getWorkspaceSnapshot();
    const subject = brivetId === 'chief' ? snapshot.workspace.chiefOfStaffId! : brivetId;
    const chart = JSON.stringify(storedRecord().state.orgChart);
    await expect(workspace.setBrivetManager(subject, managerId)).rejects.toThrow(refusal);
    expect(JSON.stringify(storedRecord().state.orgChart)).toBe(chart);
  });
});
