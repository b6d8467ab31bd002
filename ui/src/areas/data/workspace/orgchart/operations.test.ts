import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { previewWorkspace, storedRecord } from '../testing/pages';
import type { DerivedWorkspaceSnapshot, OrgChartEntry, OrganizationGroup } from '../types';

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

const OWNER = 'human-avery';

async function loaded() {
  const workspace = await previewWorkspace();
  const chart = await import('./index');
  const state = workspace.loadWorkspace();
  return { workspace, chart, scope: workspace.chatScope(state) };
}

function managerOf(id: string): string | undefined {
  return storedRecord().state.orgChart.find((entry) => entry.id === id)?.managerId;
}

describe('moving cards', () => {
  it('changes a reporting line, and writes nothing when the card already reports there', async () => {
    const { chart, scope } = await loaded();
    await chart.reparentOrganizationNode('human-jordan', 'brivet-persephone', scope);
    expect(managerOf('human-jordan')).toBe('brivet-persephone');

    const writes = vi.spyOn(Storage.prototype, 'setItem');
    await chart.reparentOrganizationNode('human-jordan', 'brivet-persephone', scope);
    expect(writes).not.toHaveBeenCalled();
  });

  it.each([
    [
      'another workspace',
      { workspaceId: 'other' },
      'human-jordan',
      'brivet-persephone',
      'The workspace changed. Reopen the organization chart.',
    ],
    ['a cycle', {}, OWNER, 'human-jordan', 'Only a hierarchical manager can change a reporting line.'],
    ['someone gone', {}, 'nobody', OWNER, 'This person is no longer in the organization chart.'],
  ])('refuses %s and writes nothing', async (_name, scopeChange, id, target, sentence) => {
    const { chart, scope } = await loaded();
    const before = localStorage.getItem('brivet.workspace.local.v1');
    await expect(chart.reparentOrganizationNode(id, target, { ...scope, ...scopeChange })).rejects.toThrow(sentence);
    expect(localStorage.getItem('brivet.workspace.local.v1')).toBe(before);
  });

  it('stops when the caller’s check refuses', async () => {
    const { chart, scope } = await loaded();
    const authorize = vi.fn((snapshot: DerivedWorkspaceSnapshot) => {
      expect(snapshot.orgChart.length).toBeGreaterThan(0);
      throw new Error('The appointment changed.');
    });
    await expect(
      chart.reparentOrganizationNode('human-jordan', 'brivet-persephone', scope, { authorize }),
    ).rejects.toThrow('The appointment changed.');
    expect(managerOf('human-jordan')).toBe(OWNER);
  });
});

describe('pods', () => {
  const drawn = { x: -500, y: 150, width: 400, height: 250 };

  it('creates a pod with its own channel, and invites a card dropped into it', async () => {
    const { chart, scope } = await loaded();
    const created = await chart.createOrganizationGroup(
      { kind: 'pod', name: 'Café Team', bounds: drawn, memberIds: ['human-jordan'], childGroupIds: [] },
      { scope, groups: [] },
    );
    expect(created.channel).toMatchObject({ name: 'cafe-team', participantIds: [OWNER, 'human-jordan'] });
    expect(storedRecord().state.organizationGroups).toEqual([{ ...created.group, channelId: created.channel!.id }]);

    const second = await chart.createOrganizationGroup(
      { kind: 'pod', name: 'Café Team', bounds: drawn, memberIds: [], childGroupIds: [] },
      { scope, groups: storedRecord().state.organizationGroups! },
    );
    expect(second.channel!.name).toBe('cafe-team-2');

    await chart.reparentOrganizationNode('brivet-persephone', created.group.id, scope);
    const state = storedRecord().state;
    expect(state.organizationGroups!.map((group) => group.memberIds)).toEqual([
      ['human-jordan', 'brivet-persephone'],
      [],
    ]);
    expect(state.conversations.find((c) => c.id === created.channel!.id)!.participantIds).toContain(
      'brivet-persephone',
    );

    // Moving on to the other pod leaves the first.
    await chart.reparentOrganizationNode('brivet-persephone', second.group.id, scope);
    expect(storedRecord().state.organizationGroups!.map((group) => group.memberIds)).toEqual([
      ['human-jordan'],
      ['brivet-persephone'],
    ]);
  });

  it.each([
    [
      'channel is gone',
      (channel: { memberRoles?: Record<string, string> }) => channel,
      true,
      'The pod channel is unavailable. Refresh the chart.',
    ],
    [
      'owner only a member of its channel',
      (channel: { memberRoles?: Record<string, string> }) => ({ ...channel, memberRoles: { [OWNER]: 'member' } }),
      false,
      'Only channel owners and admins can invite new members to this pod.',
    ],
  ])('refuses joining a pod whose %s', async (_name, change, remove, sentence) => {
    const { chart, workspace, scope } = await loaded();
    const { group, channel } = await chart.createOrganizationGroup(
      { kind: 'pod', name: 'Ops', bounds: drawn, memberIds: [], childGroupIds: [] },
      { scope, groups: [] },
    );
    const state = workspace.loadWorkspace();
    state.conversations = remove
      ? state.conversations.filter((c) => c.id !== channel!.id)
      : state.conversations.map((c) => (c.id === channel!.id ? (change(c) as typeof c) : c));
    workspace.saveWorkspace(state);
    await expect(chart.reparentOrganizationNode('human-jordan', group.id, scope)).rejects.toThrow(sentence);
    expect(storedRecord().state.organizationGroups![0]!.memberIds).toEqual([]);
  });

  it('refuses a drawing made on a chart that has since changed', async () => {
    const { chart, scope } = await loaded();
    const captured = { scope, groups: [] as OrganizationGroup[] };
    const pod = await chart.createOrganizationGroup(
      { kind: 'pod', name: 'Ops', bounds: drawn, memberIds: ['human-jordan'], childGroupIds: [] },
      captured,
    );
    await expect(
      chart.createOrganizationGroup(
        { kind: 'pod', name: 'Late', bounds: drawn, memberIds: ['human-jordan'], childGroupIds: [] },
        captured,
      ),
    ).rejects.toThrow('The selected cards or groups moved. Redraw the rectangle on the updated chart.');
    expect(storedRecord().state.organizationGroups!.map((group) => group.id)).toEqual([pod.group.id]);
  });
});

describe('the organization tool', () => {
  it.each([
    [{ tool: 'organization_chart', offset: -1 }, 'Use a nonnegative chart offset.'],
    [{ tool: 'organization_chart', offset: 1.5 }, 'Use a nonnegative chart offset.'],
    [{ tool: 'organization_chart', page: 1 }, 'Unknown organization tool argument.'],
    [{ tool: 'move_org_card', id: ' a', targetId: 'b' }, 'Choose a chart card and a destination by ID.'],
    [{ tool: 'move_org_card', id: 'a' }, 'Choose a chart card and a destination by ID.'],
    [
      { tool: 'create_group', kind: 'team', name: 'x' },
      'Choose a pod or organization and give it a name of 1–120 characters.',
    ],
    [
      { tool: 'create_group', kind: 'pod', name: ' ' },
      'Choose a pod or organization and give it a name of 1–120 characters.',
    ],
    [{ tool: 'create_group', kind: 'pod', name: 'x', parentId: '' }, 'Choose the containing organization by ID.'],
    [
      { tool: 'create_group', kind: 'pod', name: 'x', memberIds: ['a', 'a'] },
      'Use up to 100 distinct workspace IDs per list.',
    ],
    [
      { tool: 'create_group', kind: 'pod', name: 'x', memberIds: Array.from({ length: 101 }, (_, i) => `m${i}`) },
      'Use up to 100 distinct workspace IDs per list.',
    ],
    [{ tool: 'rename_group' }, 'Unknown organization tool.'],
  ])('refuses %j', async (request, sentence) => {
    const { chart } = await loaded();
    expect(() => chart.validateOrganizationToolRequest(request)).toThrow(sentence);
  });

  it('pages 150 entries and 10 groups by 100, entries first', async () => {
    const { chart } = await loaded();
    const me = {
      id: 'owner',
      kind: 'human' as const,
      displayName: 'O',
      handle: 'o',
      presence: 'online' as const,
      title: '',
    };
    const orgChart: OrgChartEntry[] = [
      me,
      ...Array.from({ length: 149 }, (_, i) => ({ ...me, id: `p${i}`, managerId: 'owner' })),
    ];
    const organizationGroups = Array.from({ length: 10 }, (_, i) => ({
      id: `g${i}`,
      kind: 'pod' as const,
      name: `G${i}`,
      bounds: { x: 0, y: 0, width: 1, height: 1 },
      memberIds: i === 0 ? ['p0'] : [],
    }));
    const snapshot = { workspace: { chiefOfStaffId: 'p0' }, me, orgChart, organizationGroups };
    const first = chart.chartPage(snapshot);
    expect([first.total, first.nextOffset, first.members.length, first.groups.length]).toEqual([160, 100, 100, 0]);
    expect(first.members[1]).toEqual({
      id: 'p0',
      name: 'O',
      handle: 'o',
      kind: 'human',
      managerId: 'owner',
      groupId: 'g0',
      reportsToChief: false,
    });
    const last = chart.chartPage(snapshot, 100);
    expect([last.nextOffset, last.members.length, last.groups.length]).toEqual([undefined, 50, 10]);
    expect(last.groups[0]).toEqual({ id: 'g0', name: 'G0', kind: 'pod', parentId: undefined, memberCount: 1 });
  });

  it('creates a group once for a request repeated in the same turn, and moves cards with a receipt', async () => {
    const { chart, workspace, scope } = await loaded();
    const context = {
      snapshot: workspace.getLocalWorkspaceSnapshot(),
      scope,
      chiefId: 'brivet-persephone',
      conversationId: 'channel-general',
      sourceMessageId: 'msg-9',
      authorize: () => undefined,
    };
    const request = chart.validateOrganizationToolRequest({
      tool: 'create_group',
      kind: 'pod',
      name: 'Launch',
      memberIds: ['human-jordan'],
    });
    const first = await chart.runOrganizationTool(request, context);
    const again = await chart.runOrganizationTool(request, {
      ...context,
      snapshot: workspace.getLocalWorkspaceSnapshot(),
    });
    expect(again).toEqual(first);
    expect(first).toMatchObject({
      workspaceChanged: true,
      // #general holds members who are not in the new channel, so the channel goes unnamed.
      receipt: 'Created Launch pod and its channel.',
      data: { saved: true, channelCreated: true, group: { kind: 'pod', name: 'Launch', memberIds: ['human-jordan'] } },
    });
    expect(storedRecord().state.organizationGroups).toHaveLength(1);
    // Drawn around Jordan's card: 16 left and below, 48 above.
    expect(storedRecord().state.organizationGroups![0]!.bounds).toEqual({ x: -156, y: 162, width: 248, height: 168 });

    const moved = await chart.runOrganizationTool(
      chart.validateOrganizationToolRequest({
        tool: 'move_org_card',
        id: 'human-jordan',
        targetId: 'brivet-persephone',
      }),
      { ...context, snapshot: workspace.getLocalWorkspaceSnapshot() },
    );
    expect(moved).toMatchObject({ receipt: 'Jordan Vale now reports to Persephone.', data: { relation: 'report' } });
    expect(managerOf('human-jordan')).toBe('brivet-persephone');
  });
});
