import { describe, expect, it } from 'vitest';
import type { OrgChartEntry, OrganizationGroup, Participant } from '../types';
import {
  findFreeSlot,
  layoutChart,
  layoutMembers,
  packGroup,
  reportingEdges,
  type PackItem,
  type Rect,
} from './layout';

const OWNER: Participant = {
  id: 'owner',
  kind: 'human',
  displayName: 'Avery',
  handle: 'avery',
  presence: 'online',
  title: 'Owner',
};

function person(id: string, managerId?: string): OrgChartEntry {
  return { ...OWNER, id, displayName: id, handle: id, ...(managerId !== undefined ? { managerId } : {}) };
}

function group(id: string, bounds: Rect, memberIds: string[] = [], parentId?: string): OrganizationGroup {
  return {
    id,
    kind: parentId === 'pod' ? 'pod' : 'organization',
    name: id,
    bounds,
    memberIds,
    ...(parentId ? { parentId } : {}),
  };
}

function positions(chart: OrgChartEntry[]) {
  return layoutMembers({ me: OWNER, orgChart: chart }).map(({ entry, depth, bounds }) => [
    entry.id,
    depth,
    bounds.x,
    bounds.y,
  ]);
}

describe('card layout', () => {
  it.each([
    { name: 'the owner alone sits at the origin', chart: [person('owner')], expected: [['owner', 0, 0, 0]] },
    {
      name: 'an owner missing from the chart is put first',
      chart: [person('a', 'owner')],
      expected: [
        ['owner', 0, 0, 0],
        ['a', 1, 0, 210],
      ],
    },
    {
      name: 'two reports sit either side of the manager',
      chart: [person('owner'), person('a', 'owner'), person('b', 'owner')],
      expected: [
        ['owner', 0, 0, 0],
        ['a', 1, -140, 210],
        ['b', 1, 140, 210],
      ],
    },
    {
      name: 'three at one depth are centred, in chart order',
      chart: [person('owner'), person('c', 'owner'), person('a', 'owner'), person('b', 'owner'), person('d', 'a')],
      expected: [
        ['owner', 0, 0, 0],
        ['c', 1, -280, 210],
        ['a', 1, 0, 210],
        ['b', 1, 280, 210],
        ['d', 2, 0, 420],
      ],
    },
    {
      name: 'a manager off the chart counts for nothing',
      chart: [person('owner'), person('a', 'gone')],
      expected: [
        ['owner', 0, -140, 0],
        ['a', 0, 140, 0],
      ],
    },
    {
      name: 'a loop stops at the first repeated manager',
      chart: [person('owner'), person('a', 'b'), person('b', 'a')],
      expected: [
        ['owner', 0, 0, 0],
        ['a', 1, -140, 210],
        ['b', 1, 140, 210],
      ],
    },
  ])('$name', ({ chart, expected }) => {
    expect(positions(chart)).toEqual(expected);
  });

  it('draws an edge from each manager on the chart, keyed by the pair', () => {
    const members = layoutMembers({
      me: OWNER,
      orgChart: [person('owner'), person('a', 'owner'), person('b', 'gone'), person('c', 'c')],
    });
    expect(reportingEdges(members)).toEqual([{ id: '["owner","a"]', source: 'owner', target: 'a' }]);
  });
});

describe('free slots', () => {
  const frame = { x: 0, y: 0, width: 600, height: 300 };
  const card = { width: 216, height: 104 };
  it.each([
    { name: 'an empty frame takes the first column under the header', placed: [], expected: { x: 16, y: 48 } },
    { name: 'beside a placed card with a gap', placed: [{ x: 16, y: 48, ...card }], expected: { x: 248, y: 48 } },
    {
      name: 'to the next row when the row is full',
      placed: [
        { x: 16, y: 48, ...card },
        { x: 248, y: 48, ...card },
      ],
      expected: { x: 16, y: 168 },
    },
    {
      name: 'a frame too narrow still takes the first column',
      frame: { x: 0, y: 0, width: 100, height: 64 },
      placed: [],
      expected: { x: 16, y: 48 },
    },
  ])('$name', ({ placed, expected, ...rest }) => {
    expect(findFreeSlot(rest.frame ?? frame, placed, card)).toEqual(expected);
  });
});

describe('packing a frame', () => {
  function cardItem(x: number, y: number): PackItem & { bounds: Rect } {
    const bounds = { x, y, width: 216, height: 104 };
    return {
      bounds,
      drawn: { ...bounds },
      moveBy(dx, dy) {
        bounds.x += dx;
        bounds.y += dy;
      },
    };
  }

  it('keeps a card drawn inside, pushed below the header, and grows around it', () => {
    const item = cardItem(10, 10);
    const grown = packGroup({ x: 0, y: 0, width: 168, height: 64 }, { x: 0, y: 0, width: 300, height: 200 }, [item]);
    expect(item.bounds).toMatchObject({ x: 16, y: 48 });
    expect(grown).toEqual({ x: 0, y: 0, width: 248, height: 168 });
  });

  it('sends a card drawn outside, or one that would crowd another, to a free slot', () => {
    const inside = cardItem(20, 60);
    const crowding = cardItem(30, 70);
    const outside = cardItem(900, 900);
    packGroup({ x: 0, y: 0, width: 800, height: 200 }, { x: 0, y: 0, width: 800, height: 200 }, [
      inside,
      crowding,
      outside,
    ]);
    expect([inside.bounds, crowding.bounds, outside.bounds].map(({ x, y }) => [x, y])).toEqual([
      [20, 60],
      [252, 48],
      [484, 48],
    ]);
  });
});

describe('chart layout', () => {
  it('draws a small stored frame at the minimum size', () => {
    const layout = layoutChart({
      me: OWNER,
      orgChart: [person('owner')],
      organizationGroups: [group('g', { x: 500, y: 0, width: 100, height: 40 })],
    });
    expect(layout.groups[0]).toMatchObject({ depth: 0, bounds: { x: 500, y: 0, width: 168, height: 64 } });
  });

  it('packs members into their frame and moves a nested frame with its cards', () => {
    const chart = [person('owner'), person('a', 'owner'), person('b', 'owner')];
    const groups = [
      group('pod', { x: 1000, y: 1000, width: 100, height: 40 }, ['b'], 'outer'),
      group('outer', { x: -200, y: 150, width: 300, height: 200 }, ['a']),
    ];
    groups[0]!.kind = 'pod';
    const layout = layoutChart({ me: OWNER, orgChart: chart, organizationGroups: groups });
    const byId = Object.fromEntries(layout.groups.map((node) => [node.group.id, node]));
    const card = Object.fromEntries(layout.members.map((member) => [member.entry.id, member.bounds]));
    // The outer frame is placed first; the pod inside it at depth 1.
    expect(layout.groups.map((node) => [node.group.id, node.depth])).toEqual([
      ['outer', 0],
      ['pod', 1],
    ]);
    // Card a was drawn inside and keeps its place; the pod was drawn far away, so it waits for
    // the first free slot below the card, and its own card goes with it.
    expect(card.a).toMatchObject({ x: -140, y: 210 });
    const pod = byId.pod!;
    expect(pod.bounds).toEqual({ x: -184, y: 330, width: 248, height: 168 });
    expect(pod.offset).toEqual({ x: -1184, y: -670 });
    expect(card.b).toMatchObject({ x: pod.bounds.x + 16, y: pod.bounds.y + 48 });
    // The outer frame covers both with padding.
    const outer = byId.outer!.bounds;
    for (const inner of [pod.bounds, card.a!]) {
      expect(inner.x + inner.width + 16).toBeLessThanOrEqual(outer.x + outer.width);
      expect(inner.y + inner.height + 16).toBeLessThanOrEqual(outer.y + outer.height);
    }
  });

  it('places a group whose parent is gone at depth 0, and survives a parent loop', () => {
    const groups = [
      group('orphan', { x: 0, y: 0, width: 200, height: 100 }, [], 'missing'),
      group('x', { x: 0, y: 400, width: 200, height: 100 }, [], 'y'),
      group('y', { x: 400, y: 400, width: 200, height: 100 }, [], 'x'),
    ];
    const layout = layoutChart({ me: OWNER, orgChart: [person('owner')], organizationGroups: groups });
    expect(layout.groups.map((node) => [node.group.id, node.depth]).sort()).toEqual([
      ['orphan', 0],
      ['x', 0],
      ['y', 1],
    ]);
  });
});

describe('frames among the other cards', () => {
  const intersects = (a: Rect, b: Rect) =>
    a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

  // The seeded people: Jordan and Persephone report to the owner, then the chief and Hermes join.
  const seeded = (hermesManager: string, jordanManager: string) => [
    person('owner'),
    person('jordan', jordanManager),
    person('persephone', 'chief'),
    person('chief', 'owner'),
    person('hermes', hermesManager),
  ];

  /** A pod drawn as the canvas does: just around Persephone's and Hermes' cards as laid out then. */
  function podAround(chart: OrgChartEntry[], reachUp = 0): OrganizationGroup {
    const cards = layoutMembers({ me: OWNER, orgChart: chart }).filter((member) =>
      ['persephone', 'hermes'].includes(member.entry.id),
    );
    const left = Math.min(...cards.map(({ bounds }) => bounds.x)) - 12;
    const top = Math.min(...cards.map(({ bounds }) => bounds.y)) - 30 - reachUp;
    const right = Math.max(...cards.map(({ bounds }) => bounds.x + bounds.width)) + 12;
    const bottom = Math.max(...cards.map(({ bounds }) => bounds.y + bounds.height)) + 12;
    const pod = group('research', { x: left, y: top, width: right - left, height: bottom - top }, [
      'persephone',
      'hermes',
    ]);
    return { ...pod, kind: 'pod' };
  }

  it.each([
    {
      name: 'as drawn, beside a sibling outside the pod',
      drawnOn: seeded('chief', 'chief'),
      shown: seeded('chief', 'chief'),
    },
    {
      // Hermes now reports higher up, so the pod packs him into a new row and
      // grows down onto Jordan, who reports to Persephone one row below.
      name: 'after a member moved and the pod grew onto the row below',
      drawnOn: seeded('chief', 'owner'),
      shown: seeded('owner', 'persephone'),
    },
    {
      // Its top edge cuts into the chief's card without taking in its centre:
      // the pod moves down with its members rather than cover the chief.
      name: 'drawn reaching into the row above',
      drawnOn: seeded('chief', 'chief'),
      shown: seeded('chief', 'chief'),
      reachUp: 110,
    },
  ])('keeps members inside the pod and every other card off it: $name', ({ drawnOn, shown, reachUp }) => {
    const pod = podAround(drawnOn, reachUp);
    const layout = layoutChart({ me: OWNER, orgChart: shown, organizationGroups: [pod] });
    const frame = layout.groups[0]!.bounds;
    for (const { entry, bounds } of layout.members) {
      if (entry.id === 'persephone' || entry.id === 'hermes') {
        expect(bounds.x, entry.id).toBeGreaterThanOrEqual(frame.x + 16);
        expect(bounds.y, entry.id).toBeGreaterThanOrEqual(frame.y + 48);
        expect(bounds.x + bounds.width + 16, entry.id).toBeLessThanOrEqual(frame.x + frame.width);
        expect(bounds.y + bounds.height + 16, entry.id).toBeLessThanOrEqual(frame.y + frame.height);
      } else {
        expect(intersects(bounds, frame), entry.id).toBe(false);
      }
    }
    // Rows keep pointing down: every card still sits below its manager.
    const byId = new Map(layout.members.map((member) => [member.entry.id, member.bounds]));
    for (const { entry, bounds } of layout.members) {
      const manager = entry.managerId === undefined ? undefined : byId.get(entry.managerId);
      if (manager) expect(bounds.y, entry.id).toBeGreaterThan(manager.y);
    }
  });
});
