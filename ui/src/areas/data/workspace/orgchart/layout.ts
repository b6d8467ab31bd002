// Where the organization chart draws its cards and group frames. Cards sit
// in rows by reporting depth; group frames are stored as drawn and only moved
// or enlarged here, for display, so that they hold what they list. Rows that
// would run into a frame move down, so a frame never covers a card it does not list.
import type { OrgChartEntry, OrganizationGroup, Participant } from '../types';

export const CARD_WIDTH = 216;
export const CARD_HEIGHT = 104;
export const HORIZONTAL_STEP = 280;
export const VERTICAL_STEP = 210;
export const FRAME_PADDING = 16;
export const FRAME_HEADER = 48;
export const FRAME_MIN_WIDTH = 168;
export const FRAME_MIN_HEIGHT = 64;
export const TOOL_GROUP_WIDTH = 280;
export const TOOL_GROUP_HEIGHT = 152;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What the chart is drawn from: a workspace snapshot's chart parts. */
export interface ChartSnapshot {
  me: Participant;
  orgChart: readonly OrgChartEntry[];
  organizationGroups?: readonly OrganizationGroup[];
}

export interface LaidOutMember {
  entry: OrgChartEntry;
  depth: number;
  bounds: Rect;
}

export interface LaidOutGroup {
  group: OrganizationGroup;
  depth: number;
  bounds: Rect;
  /** How far the layout moved the frame from where it was drawn. */
  offset: { x: number; y: number };
}

export interface ChartLayout {
  members: LaidOutMember[];
  groups: LaidOutGroup[];
}

/** The chart entries, with the owner first when the chart lacks them. */
export function chartEntries(snapshot: ChartSnapshot): OrgChartEntry[] {
  const entries = [...snapshot.orgChart];
  if (!entries.some((entry) => entry.id === snapshot.me.id)) entries.unshift({ ...snapshot.me });
  return entries;
}

/** The number of distinct managers above an entry, stopping where the chain leaves the chart or loops. */
function reportingDepth(byId: ReadonlyMap<string, OrgChartEntry>, entry: OrgChartEntry): number {
  const visited = new Set<string>([entry.id]);
  let current = entry.managerId;
  while (current !== undefined && byId.has(current) && !visited.has(current)) {
    visited.add(current);
    current = byId.get(current)?.managerId;
  }
  return visited.size - 1;
}

export function layoutMembers(snapshot: ChartSnapshot): LaidOutMember[] {
  const entries = chartEntries(snapshot);
  const byId = new Map(entries.map((entry) => [entry.id, entry]));
  const withDepth = entries.map((entry) => ({ entry, depth: reportingDepth(byId, entry) }));
  // Grouped by hand: the charting library's index would load its transitions with every screen that reads the workspace.
  const rows = new Map<number, typeof withDepth>();
  for (const item of withDepth) {
    const row = rows.get(item.depth);
    if (row) row.push(item);
    else rows.set(item.depth, [item]);
  }
  const laidOut = new Map<string, LaidOutMember>();
  for (const [depth, row] of rows) {
    row.forEach(({ entry }, index) => {
      const x = (index - (row.length - 1) / 2) * HORIZONTAL_STEP;
      laidOut.set(entry.id, {
        entry,
        depth,
        bounds: { x, y: depth * VERTICAL_STEP, width: CARD_WIDTH, height: CARD_HEIGHT },
      });
    });
  }
  return entries.map((entry) => laidOut.get(entry.id)!);
}

export function rectCentre(rect: Rect): { x: number; y: number } {
  return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
}

export function containsPoint(rect: Rect, point: { x: number; y: number }): boolean {
  return point.x >= rect.x && point.x <= rect.x + rect.width && point.y >= rect.y && point.y <= rect.y + rect.height;
}

export function containsRect(outer: Rect, inner: Rect): boolean {
  return (
    inner.x >= outer.x &&
    inner.y >= outer.y &&
    inner.x + inner.width <= outer.x + outer.width &&
    inner.y + inner.height <= outer.y + outer.height
  );
}

/** True when the two rectangles stay at least the padding apart on some side. */
function keepsGap(a: Rect, b: Rect): boolean {
  return (
    a.x + a.width + FRAME_PADDING <= b.x ||
    b.x + b.width + FRAME_PADDING <= a.x ||
    a.y + a.height + FRAME_PADDING <= b.y ||
    b.y + b.height + FRAME_PADDING <= a.y
  );
}

/** One thing a frame holds: a card or a child frame, moved together with what it carries. */
export interface PackItem {
  /** Where it is now (laid out), with its current size. */
  bounds: Rect;
  /** Where it was drawn: a child frame's stored bounds, a card's own card. */
  drawn: Rect;
  moveBy(dx: number, dy: number): void;
}

/** The first free place for a rectangle of the given size, scanning rows, then columns. */
export function findFreeSlot(frame: Rect, placed: readonly Rect[], size: { width: number; height: number }) {
  const columns = [frame.x + FRAME_PADDING, ...placed.map((rect) => rect.x + rect.width + FRAME_PADDING)].sort(
    (a, b) => a - b,
  );
  const rows = [frame.y + FRAME_HEADER, ...placed.map((rect) => rect.y + rect.height + FRAME_PADDING)].sort(
    (a, b) => a - b,
  );
  const firstColumn = columns[0]!;
  const rightLimit = Math.max(frame.x + frame.width - FRAME_PADDING, firstColumn + size.width);
  for (const y of rows) {
    for (const x of columns) {
      const candidate = { x, y, width: size.width, height: size.height };
      if (x + size.width <= rightLimit && placed.every((rect) => keepsGap(candidate, rect))) return { x, y };
    }
  }
  return { x: firstColumn, y: rows[rows.length - 1]! };
}

/**
 * Places the items inside the frame, which grows to hold them. Items drawn
 * inside the frame keep their place when it is free; the rest wait for the
 * first free slot. Returns the grown frame.
 */
export function packGroup(frame: Rect, drawn: Rect, items: readonly PackItem[]): Rect {
  const grown = { ...frame };
  const placed: Rect[] = [];
  const place = (item: PackItem, x: number, y: number) => {
    item.moveBy(x - item.bounds.x, y - item.bounds.y);
    placed.push({ ...item.bounds });
    grown.width = Math.max(grown.width, item.bounds.x + item.bounds.width + FRAME_PADDING - grown.x);
    grown.height = Math.max(grown.height, item.bounds.y + item.bounds.height + FRAME_PADDING - grown.y);
  };
  const waiting: PackItem[] = [];
  for (const item of items) {
    const x = Math.max(item.bounds.x, grown.x + FRAME_PADDING);
    const y = Math.max(item.bounds.y, grown.y + FRAME_HEADER);
    const candidate = { x, y, width: item.bounds.width, height: item.bounds.height };
    if (containsPoint(drawn, rectCentre(item.drawn)) && placed.every((rect) => keepsGap(candidate, rect))) {
      place(item, x, y);
    } else {
      waiting.push(item);
    }
  }
  for (const item of waiting) {
    const slot = findFreeSlot(grown, placed, item.bounds);
    place(item, slot.x, slot.y);
  }
  return grown;
}

function frameOf(group: OrganizationGroup): Rect {
  const { x, y, width, height } = group.bounds;
  return { x, y, width: Math.max(width, FRAME_MIN_WIDTH), height: Math.max(height, FRAME_MIN_HEIGHT) };
}

export function layoutChart(snapshot: ChartSnapshot): ChartLayout {
  const members = layoutMembers(snapshot);
  const memberById = new Map(members.map((member) => [member.entry.id, member]));
  const groups = snapshot.organizationGroups ?? [];
  const laidOut = new Map<string, LaidOutGroup>();
  const order: LaidOutGroup[] = [];
  // A card listed by two groups is packed by the first only.
  const packedBy = new Map<string, string>();

  const groupsUnder = (id: string): LaidOutGroup[] => {
    const result: LaidOutGroup[] = [];
    const seen = new Set<string>([id]);
    const walk = (groupId: string) => {
      for (const child of order) {
        if (child.group.parentId !== groupId || seen.has(child.group.id)) continue;
        seen.add(child.group.id);
        result.push(child);
        walk(child.group.id);
      }
    };
    walk(id);
    return result;
  };
  const cardsUnder = (id: string): LaidOutMember[] =>
    [laidOut.get(id)!, ...groupsUnder(id)].flatMap((node) =>
      node.group.memberIds
        .filter((memberId) => packedBy.get(memberId) === node.group.id)
        .map((memberId) => memberById.get(memberId)!),
    );

  const moveGroup = (node: LaidOutGroup, dx: number, dy: number) => {
    for (const moved of [node, ...groupsUnder(node.group.id)]) {
      moved.bounds.x += dx;
      moved.bounds.y += dy;
      moved.offset = { x: moved.offset.x + dx, y: moved.offset.y + dy };
    }
    for (const card of cardsUnder(node.group.id)) {
      card.bounds.x += dx;
      card.bounds.y += dy;
    }
  };

  const place = (group: OrganizationGroup, depth: number) => {
    if (laidOut.has(group.id)) return;
    const frame = frameOf(group);
    const node: LaidOutGroup = { group, depth, bounds: frame, offset: { x: 0, y: 0 } };
    laidOut.set(group.id, node);
    order.push(node);
    const children = groups.filter((child) => child.parentId === group.id && !laidOut.has(child.id));
    for (const child of children) place(child, depth + 1);

    const items: PackItem[] = [];
    for (const child of children) {
      const childNode = laidOut.get(child.id)!;
      items.push({
        bounds: childNode.bounds,
        drawn: child.bounds,
        moveBy: (dx, dy) => moveGroup(childNode, dx, dy),
      });
    }
    for (const memberId of group.memberIds) {
      const member = memberById.get(memberId);
      if (!member || packedBy.has(memberId)) continue;
      packedBy.set(memberId, group.id);
      const drawnCard = { ...member.bounds };
      items.push({
        bounds: member.bounds,
        drawn: drawnCard,
        moveBy: (dx, dy) => {
          member.bounds.x += dx;
          member.bounds.y += dy;
        },
      });
    }
    const grown = packGroup(frame, group.bounds, items);
    node.bounds.width = grown.width;
    node.bounds.height = grown.height;
  };

  const ids = new Set(groups.map((group) => group.id));
  for (const group of groups) if (group.parentId === undefined) place(group, 0);
  for (const group of groups) if (group.parentId === undefined || !ids.has(group.parentId)) place(group, 0);
  // Groups caught in a parent loop have no placed ancestor: they stand alone.
  for (const group of groups) place(group, 0);

  // Each outermost frame is a block holding its cards and inner frames; the
  // cards in no group must stay clear of it.
  const blocks: ChartBlock[] = order
    .filter((node) => node.depth === 0)
    .map((node) => ({ kind: 'frame', bounds: node.bounds, moveBy: (dx, dy) => moveGroup(node, dx, dy) }));
  const freeCards: ChartBlock[] = members
    .filter((member) => !packedBy.has(member.entry.id))
    .map((member) => ({
      kind: 'card',
      bounds: member.bounds,
      moveBy: (dx, dy) => {
        member.bounds.x += dx;
        member.bounds.y += dy;
      },
    }));
  clearFrames([...freeCards, ...blocks]);
  return { members, groups: order };
}

interface ChartBlock {
  kind: 'card' | 'frame';
  bounds: Rect;
  moveBy(dx: number, dy: number): void;
}

/**
 * Moves blocks down until no free card and frame come within the padding of
 * each other. Blocks are taken from the top, a row of equal tops at a time;
 * a row that collides with what is already settled moves down together with
 * everything below it, so rows stay rows and reporting lines keep pointing down.
 */
function clearFrames(blocks: ChartBlock[]) {
  const pending = [...blocks].sort(
    (a, b) => a.bounds.y - b.bounds.y || (a.kind === b.kind ? 0 : a.kind === 'card' ? -1 : 1),
  );
  const settled: ChartBlock[] = [];
  while (pending.length > 0) {
    const first = pending[0]!;
    const rowLength = pending.findIndex((block) => block.bounds.y !== first.bounds.y || block.kind !== first.kind);
    const row = pending.splice(0, rowLength === -1 ? pending.length : rowLength);
    for (;;) {
      let shift = 0;
      for (const block of row) {
        for (const other of settled) {
          if (other.kind === block.kind || keepsGap(block.bounds, other.bounds)) continue;
          shift = Math.max(shift, other.bounds.y + other.bounds.height + FRAME_PADDING - block.bounds.y);
        }
      }
      if (shift <= 0) break;
      for (const block of [...row, ...pending]) block.moveBy(0, shift);
    }
    settled.push(...row);
  }
}

/** The edges from each manager's card to its reports, keyed by [manager id, id]. */
export function reportingEdges(members: readonly LaidOutMember[]): { id: string; source: string; target: string }[] {
  const ids = new Set(members.map((member) => member.entry.id));
  return members.flatMap(({ entry }) => {
    const managerId = entry.managerId;
    if (managerId === undefined || managerId === entry.id || !ids.has(managerId)) return [];
    return [{ id: JSON.stringify([managerId, entry.id]), source: managerId, target: entry.id }];
  });
}
