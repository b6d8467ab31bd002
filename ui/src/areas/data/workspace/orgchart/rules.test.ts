import { describe, expect, it } from 'vitest';
import type { OrgChartEntry, OrganizationGroup, Participant, WorkspaceSnapshot } from '../types';
import { CHART_MOVED, buildGroup, classifyDrawnRectangle, podChannelName, type GroupDraft } from './groups';
import { layoutChart } from './layout';
import { classifyMove } from './moves';

const OWNER: Participant = {
  id: 'owner',
  kind: 'human',
  displayName: 'Avery',
  handle: 'avery',
  presence: 'online',
  title: '',
};

function entry(id: string, managerId?: string): OrgChartEntry {
  return { ...OWNER, id, displayName: id, handle: id, ...(managerId ? { managerId } : {}) };
}

function group(
  id: string,
  kind: OrganizationGroup['kind'],
  memberIds: string[] = [],
  parentId?: string,
): OrganizationGroup {
  return {
    id,
    kind,
    name: id,
    bounds: { x: 0, y: 0, width: 200, height: 100 },
    memberIds,
    ...(parentId ? { parentId } : {}),
  };
}

// owner ← chief ← a ← b; peer reports to nobody the owner manages.
const CHART = [entry('owner'), entry('chief', 'owner'), entry('a', 'chief'), entry('b', 'a'), entry('peer')];
const GROUPS = [
  group('org', 'organization'),
  group('inner', 'organization', [], 'org'),
  group('pod', 'pod', ['b'], 'inner'),
];

describe('classifying a drop', () => {
  it.each([
    ['a card onto another manager', 'b', 'chief', 'report'],
    ['a card onto its own manager', 'b', 'a', 'report'],
    ['a card onto a pod', 'a', 'pod', 'join'],
    ['a card onto a sub-organization', 'peer', 'org', 'join'],
    ['a pod into a sub-organization', 'pod', 'org', 'nest'],
    ['a sub-organization into its sibling', 'inner', 'org', 'nest'],
  ])('%s is a %s', (_name, id, target, kind) => {
    expect(classifyMove({ me: OWNER, orgChart: CHART, organizationGroups: GROUPS }, id, target).kind).toBe(kind);
  });

  const looped = [group('x', 'organization', [], 'y'), group('y', 'organization', [], 'x'), group('z', 'organization')];
  it.each<[string, string, string, string, OrganizationGroup[]?]>([
    ['a group onto a pod', 'inner', 'pod', 'Drop a group onto a sub-organization to nest it.'],
    ['a group onto a card', 'pod', 'a', 'Drop a group onto a sub-organization to nest it.'],
    ['a group into itself', 'org', 'org', 'A group cannot be nested inside itself or one of its descendants.'],
    ['a group into its own child', 'org', 'inner', 'A group cannot be nested inside itself or one of its descendants.'],
    ['someone off the chart', 'ghost', 'a', 'This person is no longer in the organization chart.'],
    ['a card the owner does not manage', 'peer', 'a', 'Only a hierarchical manager can change a reporting line.'],
    ['the owner onto a report', 'owner', 'a', 'Only a hierarchical manager can change a reporting line.'],
    ['a manager under its own report', 'a', 'b', 'Reporting lines must not form a cycle.'],
    ['a card onto itself', 'a', 'a', 'Choose another workspace member as manager.'],
    ['a card onto someone off the chart', 'a', 'ghost', 'Choose another workspace member as manager.'],
    [
      'nesting into a group whose parents loop',
      'z',
      'x',
      'A group cannot be nested inside itself or one of its descendants.',
      looped,
    ],
  ])('refuses %s', (_name, id, target, sentence, groups = GROUPS) => {
    expect(classifyMove({ me: OWNER, orgChart: CHART, organizationGroups: groups }, id, target)).toEqual({
      kind: 'refused',
      sentence,
    });
  });
});

describe('pod channel names', () => {
  it.each([
    ['Café Team', [], 'cafe-team'],
    ['Café Team', ['general', 'CAFE-TEAM'], 'cafe-team-2'],
    ['Café Team', ['cafe-team', 'cafe-team-2'], 'cafe-team-3'],
    ['  --Ops & Infra!!  ', [], 'ops-infra'],
    ['under_score_', [], 'under_score'],
    ['ﬁle Ⅻ', [], 'file-xii'],
    ['日本', [], 'pod'],
    ['x'.repeat(90), [], 'x'.repeat(80)],
    ['x'.repeat(90), ['x'.repeat(80)], `${'x'.repeat(78)}-2`],
  ])('%s with %j taken is %s', (name, taken, expected) => {
    expect(podChannelName(name, taken)).toBe(expected);
  });
});

function state(groups: OrganizationGroup[] = GROUPS): WorkspaceSnapshot {
  return {
    workspace: { id: 'w', name: 'W', tagline: '' },
    me: OWNER,
    conversations: [],
    participants: [],
    brivets: [],
    orgChart: structuredClone(CHART),
    organizationGroups: structuredClone(groups),
  };
}

function draft(fields: Partial<GroupDraft>): GroupDraft {
  return {
    kind: 'pod',
    name: 'Team',
    bounds: { x: 0, y: 0, width: 10, height: 10 },
    memberIds: [],
    childGroupIds: [],
    ...fields,
  };
}

describe('building a group', () => {
  it.each<[string, Partial<GroupDraft>, string, OrganizationGroup[]?]>([
    ['a blank name', { name: '   ' }, 'Enter a group name of 1–120 characters.'],
    ['a long name', { name: 'n'.repeat(121) }, 'Enter a group name of 1–120 characters.'],
    ['another kind', { kind: 'team' as 'pod' }, 'Choose a pod or a sub-organization.'],
    [
      'a flat rectangle',
      { bounds: { x: 0, y: 0, width: 5, height: 0 } },
      'Draw a rectangle with a positive width and height.',
    ],
    [
      'an endless rectangle',
      { bounds: { x: Infinity, y: 0, width: 5, height: 5 } },
      'Draw a rectangle with a positive width and height.',
    ],
    ['a pod as parent', { parentId: 'pod' }, 'Choose an existing sub-organization to contain this group.'],
    ['a missing parent', { parentId: 'gone' }, 'Choose an existing sub-organization to contain this group.'],
    [
      'a parent moved since drawing',
      { parentId: 'inner' },
      CHART_MOVED,
      [group('org', 'organization'), group('inner', 'organization')],
    ],
    ['a pod holding groups', { childGroupIds: ['pod'] }, 'Only sub-organizations can contain other groups.'],
    [
      'a vanished child group',
      { kind: 'organization', childGroupIds: ['gone'] },
      'An enclosed group is no longer in the workspace.',
    ],
    [
      'its own parent inside',
      { kind: 'organization', parentId: 'inner', childGroupIds: ['org'] },
      'A sub-organization cannot contain its own parent.',
    ],
    ['a child group from elsewhere', { kind: 'organization', childGroupIds: ['pod'] }, CHART_MOVED],
    ['a member of another group', { memberIds: ['b'] }, CHART_MOVED],
    [
      'a member that left the chart',
      { memberIds: ['ghost'] },
      'An enclosed member is no longer on the organization chart.',
    ],
  ])('refuses %s', (_name, fields, refusal, captured = GROUPS) => {
    const before = state();
    const after = structuredClone(before);
    expect(buildGroup(after, draft(fields), captured, 'rectangle')).toEqual({ refusal });
    expect(after).toEqual(before);
  });

  it('nests enclosed groups under the new one; members inside them stay where they are', () => {
    const current = state();
    const built = buildGroup(
      current,
      draft({
        kind: 'organization',
        name: ' Product ',
        parentId: 'org',
        memberIds: ['a', 'b'],
        childGroupIds: ['inner'],
      }),
      GROUPS,
      'rectangle',
    );
    expect('group' in built && built.group).toMatchObject({
      kind: 'organization',
      name: 'Product',
      parentId: 'org',
      memberIds: ['a'],
    });
    const id = 'group' in built ? built.group.id : '';
    expect(id).toMatch(/^org-group-[0-9a-f-]{36}$/);
    const parents = Object.fromEntries(current.organizationGroups!.map((g) => [g.id, g.parentId]));
    expect(parents).toEqual({ org: undefined, inner: id, pod: 'inner', [id]: 'org' });
  });

  it('lets the tool take a card out of its old group into the new one', () => {
    const current = state();
    const built = buildGroup(current, draft({ memberIds: ['b'] }), GROUPS, 'explicit');
    expect('group' in built && built.group.memberIds).toEqual(['b']);
    expect(current.organizationGroups!.find((g) => g.id === 'pod')!.memberIds).toEqual([]);
  });
});

describe('a drawn rectangle', () => {
  it('takes the cards whose centres it holds, in no group or in the sub-organization around it', () => {
    const chart = [entry('owner'), entry('a', 'owner'), entry('b', 'owner'), entry('c', 'owner')];
    // Cards at depth 1: a at x −280, b at 0, c at 280; the frame around b is drawn where b is.
    const groups = [
      { ...group('org', 'organization', ['b']), bounds: { x: -20, y: 150, width: 260, height: 200 } },
      { ...group('pod', 'pod', ['c']), bounds: { x: 260, y: 150, width: 260, height: 200 } },
    ];
    const layout = layoutChart({ me: OWNER, orgChart: chart, organizationGroups: groups });
    const wide = classifyDrawnRectangle(layout, { x: -400, y: 100, width: 1000, height: 300 }, 'pod');
    expect(wide).toMatchObject({ memberIds: ['a'], childGroupIds: [] });
    expect(wide.parentId).toBeUndefined();
    const org = layout.groups[0]!.bounds;
    const inside = classifyDrawnRectangle(
      layout,
      { x: org.x + 4, y: org.y + 4, width: org.width - 8, height: org.height - 8 },
      'organization',
    );
    expect(inside).toMatchObject({ parentId: 'org', memberIds: ['b'] });
    expect(inside.bounds.x).toBe(org.x + 4 - layout.groups[0]!.offset.x);
    const around = classifyDrawnRectangle(layout, { x: -400, y: 100, width: 1000, height: 400 }, 'organization');
    expect(around.childGroupIds).toEqual(['org', 'pod']);
  });
});
