// Drawing a pod or sub-organization: which cards and groups a rectangle
// encloses, and the checks that turn a draft into a stored group.
import type { ChatScope } from '../../journal/records';
import type { OrganizationGroup, WorkspaceSnapshot } from '../types';
import { containsPoint, containsRect, rectCentre, type ChartLayout, type Rect } from './layout';

export type GroupKind = OrganizationGroup['kind'];

/** The groups as they stood when the rectangle was drawn. */
export interface CapturedChart {
  scope: ChatScope;
  groups: readonly OrganizationGroup[];
}

export interface GroupDraft {
  kind: GroupKind;
  name: string;
  bounds: Rect;
  parentId?: string;
  memberIds: string[];
  childGroupIds: string[];
}

export const CHART_MOVED = 'The selected cards or groups moved. Redraw the rectangle on the updated chart.';

function area(rect: Rect): number {
  return rect.width * rect.height;
}

/** Who and what a rectangle drawn on the laid-out chart encloses, in stored coordinates. */
export function classifyDrawnRectangle(
  layout: ChartLayout,
  rectangle: Rect,
  kind: GroupKind,
): Omit<GroupDraft, 'name'> {
  const parent = layout.groups
    .filter(
      (node) =>
        node.group.kind === 'organization' &&
        containsRect(node.bounds, rectangle) &&
        !containsRect(rectangle, node.bounds),
    )
    .sort((a, b) => b.depth - a.depth || area(a.bounds) - area(b.bounds))[0];
  const parentId = parent?.group.id;
  const groupOf = new Map<string, string>();
  for (const node of layout.groups)
    for (const id of node.group.memberIds) if (!groupOf.has(id)) groupOf.set(id, node.group.id);
  const memberIds = layout.members
    .filter((member) => containsPoint(rectangle, rectCentre(member.bounds)))
    .filter((member) => {
      const current = groupOf.get(member.entry.id);
      return current === undefined || current === parentId;
    })
    .map((member) => member.entry.id);
  const childGroupIds =
    kind === 'pod'
      ? []
      : layout.groups
          .filter((node) => node.group.parentId === parentId && containsRect(rectangle, node.bounds))
          .map((node) => node.group.id);
  const offset = parent?.offset ?? { x: 0, y: 0 };
  return {
    kind,
    bounds: { ...rectangle, x: rectangle.x - offset.x, y: rectangle.y - offset.y },
    ...(parentId !== undefined ? { parentId } : {}),
    memberIds,
    childGroupIds,
  };
}

function ancestorsAndSelf(groups: readonly OrganizationGroup[], id: string): string[] {
  const byId = new Map(groups.map((group) => [group.id, group]));
  const chain: string[] = [];
  for (let current: string | undefined = id; current !== undefined && !chain.includes(current);) {
    chain.push(current);
    current = byId.get(current)?.parentId;
  }
  return chain;
}

/**
 * The state with the new group added, or the sentence that refuses it. The
 * canvas ("rectangle") may only enclose what sits directly in the new
 * parent; the organization tool ("explicit") names cards and groups freely.
 */
export function buildGroup(
  state: WorkspaceSnapshot,
  draft: GroupDraft,
  captured: readonly OrganizationGroup[],
  mode: 'rectangle' | 'explicit',
): { group: OrganizationGroup } | { refusal: string } {
  const name = draft.name.trim();
  if ([...name].length < 1 || [...name].length > 120) return { refusal: 'Enter a group name of 1–120 characters.' };
  if (draft.kind !== 'pod' && draft.kind !== 'organization') return { refusal: 'Choose a pod or a sub-organization.' };
  const { x, y, width, height } = draft.bounds;
  if (![x, y, width, height].every(Number.isFinite) || width <= 0 || height <= 0) {
    return { refusal: 'Draw a rectangle with a positive width and height.' };
  }
  const groups = state.organizationGroups ?? [];
  const byId = new Map(groups.map((group) => [group.id, group]));
  const capturedById = new Map(captured.map((group) => [group.id, group]));
  const parentId = draft.parentId;
  if (parentId !== undefined) {
    const parent = byId.get(parentId);
    if (parent?.kind !== 'organization') {
      return { refusal: 'Choose an existing sub-organization to contain this group.' };
    }
    if (!capturedById.has(parentId) || capturedById.get(parentId)?.parentId !== parent.parentId) {
      return { refusal: CHART_MOVED };
    }
  }
  if (draft.kind === 'pod' && draft.childGroupIds.length > 0) {
    return { refusal: 'Only sub-organizations can contain other groups.' };
  }
  if (draft.childGroupIds.some((id) => !byId.has(id)))
    return { refusal: 'An enclosed group is no longer in the workspace.' };
  if (parentId !== undefined && ancestorsAndSelf(groups, parentId).some((id) => draft.childGroupIds.includes(id))) {
    return { refusal: 'A sub-organization cannot contain its own parent.' };
  }
  const enclosed = new Set(draft.childGroupIds);
  // Every group below an enclosed one, for what the rectangle may hold in passing.
  const insideEnclosed = new Set(
    groups
      .filter((group) => ancestorsAndSelf(groups, group.id).some((id) => enclosed.has(id)))
      .map((group) => group.id),
  );
  for (const id of draft.childGroupIds) {
    const child = byId.get(id)!;
    const then = capturedById.get(id);
    if (!then || then.parentId !== child.parentId) return { refusal: CHART_MOVED };
    if (
      mode === 'rectangle' &&
      child.parentId !== parentId &&
      !(child.parentId && insideEnclosed.has(child.parentId))
    ) {
      return { refusal: CHART_MOVED };
    }
  }
  const groupOf = (list: readonly OrganizationGroup[], memberId: string) =>
    list.find((group) => group.memberIds.includes(memberId))?.id;
  const remaining: string[] = [];
  for (const memberId of draft.memberIds) {
    const current = groupOf(groups, memberId);
    if (current !== groupOf(captured, memberId)) return { refusal: CHART_MOVED };
    if (mode === 'rectangle' && current !== undefined && current !== parentId && !insideEnclosed.has(current)) {
      return { refusal: CHART_MOVED };
    }
    if (current !== undefined && insideEnclosed.has(current)) continue;
    remaining.push(memberId);
  }
  for (const memberId of remaining) {
    if (memberId !== state.me.id && !state.orgChart.some((entry) => entry.id === memberId)) {
      return { refusal: 'An enclosed member is no longer on the organization chart.' };
    }
  }
  const group: OrganizationGroup = {
    id: `org-group-${crypto.randomUUID()}`,
    kind: draft.kind,
    name,
    bounds: { x, y, width, height },
    ...(parentId !== undefined ? { parentId } : {}),
    memberIds: [...new Set(remaining)],
  };
  const moved = new Set(remaining);
  state.organizationGroups = [
    ...groups.map((existing) => {
      const next = { ...existing, memberIds: existing.memberIds.filter((id) => !moved.has(id)) };
      if (enclosed.has(existing.id) && !(existing.parentId !== undefined && enclosed.has(existing.parentId))) {
        next.parentId = group.id;
      }
      return next;
    }),
    group,
  ];
  return { group };
}

/** A channel name for a pod: plain lower-case letters, digits, "-" and "_", unique among channels. */
export function podChannelName(groupName: string, takenNames: readonly string[]): string {
  const base =
    groupName
      .normalize('NFKD')
      .replace(/\p{M}/gu, '')
      .toLowerCase()
      .replace(/[^a-z0-9_-]+/g, '-')
      .replace(/^[^a-z0-9]+/, '')
      .replace(/[-_]+$/, '')
      .slice(0, 80) || 'pod';
  const taken = new Set(takenNames.map((name) => name.toLowerCase()));
  if (!taken.has(base)) return base;
  for (let n = 2; ; n += 1) {
    const suffix = `-${n}`;
    const candidate = base.slice(0, 80 - suffix.length) + suffix;
    if (!taken.has(candidate)) return candidate;
  }
}
