// The Chief of Staff's organization tool: reading the chart page by page,
// creating a pod or sub-organization, and moving a card or group. A repeated
// creation request in the same turn answers with the group it made first.
import type { ChatScope } from '../../journal/records';
import { isHierarchicalManager } from '../rules';
import { getLocalWorkspaceSnapshot } from '../sync';
import type { DerivedWorkspaceSnapshot } from '../types';
import type { GroupDraft, GroupKind } from './groups';
import {
  FRAME_HEADER,
  FRAME_PADDING,
  TOOL_GROUP_HEIGHT,
  TOOL_GROUP_WIDTH,
  chartEntries,
  layoutChart,
  type ChartLayout,
  type ChartSnapshot,
  type Rect,
} from './layout';
import { classifyMove } from './moves';
import { createOrganizationGroup, reparentOrganizationNode, type Authorize } from './operations';

export type OrganizationToolRequest =
  | { tool: 'organization_chart'; offset?: number }
  | { tool: 'move_org_card'; id: string; targetId: string }
  | {
      tool: 'create_group';
      kind: GroupKind;
      name: string;
      parentId?: string;
      memberIds?: string[];
      childGroupIds?: string[];
    };

const TOOL_ARGUMENTS: Record<OrganizationToolRequest['tool'], readonly string[]> = {
  organization_chart: ['offset'],
  move_org_card: ['id', 'targetId'],
  create_group: ['kind', 'name', 'parentId', 'memberIds', 'childGroupIds'],
};
const PAGE_SIZE = 100;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isOrganizationToolRequest(request: unknown): boolean {
  return isObject(request) && typeof request.tool === 'string' && Object.hasOwn(TOOL_ARGUMENTS, request.tool);
}

function isId(value: unknown): value is string {
  return typeof value === 'string' && value.length >= 1 && value.length <= 256 && value === value.trim();
}

function isIdList(value: unknown): value is string[] {
  return (
    value === undefined ||
    (Array.isArray(value) && value.length <= PAGE_SIZE && value.every(isId) && new Set(value).size === value.length)
  );
}

export function validateOrganizationToolRequest(request: unknown): OrganizationToolRequest {
  if (!isOrganizationToolRequest(request)) throw new Error('Unknown organization tool.');
  const fields = request as Record<string, unknown>;
  const tool = fields.tool as OrganizationToolRequest['tool'];
  if (Object.keys(fields).some((key) => key !== 'tool' && !TOOL_ARGUMENTS[tool].includes(key))) {
    throw new Error('Unknown organization tool argument.');
  }
  if (tool === 'organization_chart') {
    const { offset } = fields;
    if (offset !== undefined && !(Number.isSafeInteger(offset) && (offset as number) >= 0)) {
      throw new Error('Use a nonnegative chart offset.');
    }
    return offset === undefined ? { tool } : { tool, offset: offset as number };
  }
  if (tool === 'move_org_card') {
    if (!isId(fields.id) || !isId(fields.targetId)) throw new Error('Choose a chart card and a destination by ID.');
    return { tool, id: fields.id, targetId: fields.targetId };
  }
  const { kind, name, parentId, memberIds, childGroupIds } = fields;
  const nameLength = typeof name === 'string' ? [...name.trim()].length : 0;
  if ((kind !== 'pod' && kind !== 'organization') || nameLength < 1 || nameLength > 120) {
    throw new Error('Choose a pod or organization and give it a name of 1–120 characters.');
  }
  if (parentId !== undefined && !isId(parentId)) throw new Error('Choose the containing organization by ID.');
  if (!isIdList(memberIds) || !isIdList(childGroupIds)) {
    throw new Error('Use up to 100 distinct workspace IDs per list.');
  }
  return {
    tool,
    kind,
    name: name as string,
    ...(parentId !== undefined ? { parentId } : {}),
    ...(memberIds !== undefined ? { memberIds } : {}),
    ...(childGroupIds !== undefined ? { childGroupIds } : {}),
  };
}

/** One page of the chart as the chief reads it. */
export interface ChartPage {
  chiefId: string | undefined;
  ownerId: string;
  total: number;
  nextOffset?: number;
  members: {
    id: string;
    name: string;
    handle: string | undefined;
    kind: string;
    managerId: string | undefined;
    groupId: string | undefined;
    reportsToChief: boolean;
  }[];
  groups: { id: string; name: string; kind: GroupKind; parentId: string | undefined; memberCount: number }[];
}

/** A read of the chart: its data goes to the model. */
export interface OrganizationRead {
  data: { chart: ChartPage };
}

/** A saved change of the chart: the receipt is shown to the person, and the turn reads the workspace again. */
export interface OrganizationEdit {
  workspaceChanged: true;
  receipt: string;
  data:
    | { saved: true; id: string; targetId: string; relation: string; chart: ChartPage }
    | {
        saved: true;
        group: { id: string; name: string; kind: GroupKind; parentId: string | undefined; memberIds: string[] };
        channelCreated: boolean;
        channel?: { id: string; name: string };
        chart: ChartPage;
      };
}

export type OrganizationToolResult = OrganizationRead | OrganizationEdit;

/** One page of the chart for the chief: entries first, then groups, 100 at a time. */
export function chartPage(snapshot: ChartSnapshot & { workspace: { chiefOfStaffId?: string } }, offset = 0): ChartPage {
  const chiefId = snapshot.workspace.chiefOfStaffId;
  const groups = snapshot.organizationGroups ?? [];
  const groupOf = (id: string) => groups.find((group) => group.memberIds.includes(id))?.id;
  const members = chartEntries(snapshot).map((entry) => ({
    id: entry.id,
    name: entry.displayName,
    handle: entry.handle,
    kind: entry.kind,
    managerId: entry.managerId,
    groupId: groupOf(entry.id),
    reportsToChief: chiefId !== undefined && isHierarchicalManager(snapshot.orgChart, chiefId, entry.id),
  }));
  const groupRows = groups.map((group) => ({
    id: group.id,
    name: group.name,
    kind: group.kind,
    parentId: group.parentId,
    memberCount: group.memberIds.length,
  }));
  const total = members.length + groupRows.length;
  const end = offset + PAGE_SIZE;
  return {
    chiefId,
    ownerId: snapshot.me.id,
    total,
    ...(end < total ? { nextOffset: end } : {}),
    members: members.slice(offset, end),
    groups: groupRows.slice(Math.max(0, offset - members.length), Math.max(0, end - members.length)),
  };
}

function rightOf(rects: readonly Rect[]): number {
  return Math.max(...rects.map((rect) => rect.x + rect.width));
}

/** Where a group the chief asks for is drawn, in stored coordinates. */
export function toolGroupBounds(
  layout: ChartLayout,
  request: { parentId?: string; memberIds?: readonly string[]; childGroupIds?: readonly string[] },
): Rect {
  const parent = layout.groups.find((node) => node.group.id === request.parentId);
  const offset = parent?.offset ?? { x: 0, y: 0 };
  const named = [
    ...layout.members.filter((member) => request.memberIds?.includes(member.entry.id)).map((member) => member.bounds),
    ...layout.groups.filter((node) => request.childGroupIds?.includes(node.group.id)).map((node) => node.bounds),
  ];
  let laidOut: Rect;
  if (named.length > 0) {
    const left = Math.min(...named.map((rect) => rect.x)) - FRAME_PADDING;
    const top = Math.min(...named.map((rect) => rect.y)) - FRAME_HEADER;
    const right = rightOf(named) + FRAME_PADDING;
    const bottom = Math.max(...named.map((rect) => rect.y + rect.height)) + FRAME_PADDING;
    laidOut = { x: left, y: top, width: right - left, height: bottom - top };
  } else if (parent) {
    laidOut = {
      x: parent.bounds.x + FRAME_PADDING,
      y: parent.bounds.y + FRAME_HEADER,
      width: TOOL_GROUP_WIDTH,
      height: TOOL_GROUP_HEIGHT,
    };
  } else {
    const all = [...layout.members.map((member) => member.bounds), ...layout.groups.map((node) => node.bounds)];
    laidOut = { x: rightOf(all) + 48, y: 0, width: TOOL_GROUP_WIDTH, height: TOOL_GROUP_HEIGHT };
  }
  return { ...laidOut, x: laidOut.x - offset.x, y: laidOut.y - offset.y };
}

function nameOf(snapshot: DerivedWorkspaceSnapshot, id: string): string {
  return (
    snapshot.orgChart.find((entry) => entry.id === id)?.displayName ??
    snapshot.organizationGroups.find((group) => group.id === id)?.name ??
    id
  );
}

export interface OrganizationToolContext {
  snapshot: DerivedWorkspaceSnapshot;
  scope: ChatScope;
  chiefId: string;
  conversationId: string;
  sourceMessageId: string;
  authorize: Authorize;
}

export async function runOrganizationTool(
  request: OrganizationToolRequest,
  context: OrganizationToolContext,
): Promise<OrganizationToolResult> {
  const { snapshot } = context;
  if (request.tool === 'organization_chart') return { data: { chart: chartPage(snapshot, request.offset) } };

  if (request.tool === 'move_org_card') {
    const move = classifyMove(snapshot, request.id, request.targetId);
    if (move.kind === 'refused') throw new Error(move.sentence);
    await reparentOrganizationNode(request.id, request.targetId, context.scope, { authorize: context.authorize });
    const after = getLocalWorkspaceSnapshot();
    const [mover, target] = [nameOf(after, request.id), nameOf(after, request.targetId)];
    return {
      workspaceChanged: true,
      receipt: move.kind === 'report' ? `${mover} now reports to ${target}.` : `Moved ${mover} into ${target}.`,
      data: { saved: true, id: request.id, targetId: request.targetId, relation: move.kind, chart: chartPage(after) },
    };
  }

  const name = request.name.trim();
  const memberIds = [...(request.memberIds ?? [])];
  const childGroupIds = [...(request.childGroupIds ?? [])];
  const creationRequestKey = JSON.stringify([
    context.chiefId,
    context.conversationId,
    context.sourceMessageId,
    request.kind,
    name,
    request.parentId ?? null,
    [...memberIds].sort(),
    [...childGroupIds].sort(),
  ]);
  const draft: GroupDraft = {
    kind: request.kind,
    name,
    bounds: toolGroupBounds(layoutChart(snapshot), request),
    ...(request.parentId !== undefined ? { parentId: request.parentId } : {}),
    memberIds,
    childGroupIds,
  };
  const { group, channel } = await createOrganizationGroup(
    draft,
    { scope: context.scope, groups: snapshot.organizationGroups },
    { authorize: context.authorize, creationRequestKey },
  );
  const after = getLocalWorkspaceSnapshot();
  const conversation = after.conversations.find((candidate) => candidate.id === context.conversationId);
  const nameable =
    channel !== undefined &&
    conversation !== undefined &&
    (conversation.kind === 'dm' || conversation.participantIds.every((id) => channel.participantIds.includes(id)));
  const receipt =
    group.kind === 'organization'
      ? `Created ${group.name} sub-organization.`
      : nameable
        ? `Created ${group.name} pod and #${channel.name}.`
        : `Created ${group.name} pod and its channel.`;
  return {
    workspaceChanged: true,
    receipt,
    data: {
      saved: true,
      group: { id: group.id, name: group.name, kind: group.kind, parentId: group.parentId, memberIds: group.memberIds },
      channelCreated: channel !== undefined,
      ...(nameable ? { channel: { id: channel.id, name: channel.name } } : {}),
      chart: chartPage(after),
    },
  };
}
