// Who manages whom, and who may see and change which conversation. Pure
// functions of a snapshot or its parts.
import type { BrivetConfiguration, Conversation, OrgChartEntry, Participant, Workspace } from './types';

function entriesById(chart: readonly OrgChartEntry[]): Map<string, OrgChartEntry> {
  return new Map(chart.map((entry) => [entry.id, entry]));
}

/**
 * True when the manager stands on the subject's reporting chain above it. A
 * chain that loops or breaks answers false, even when the manager was met
 * lower down: such a chart grants nobody authority.
 */
export function isHierarchicalManager(chart: readonly OrgChartEntry[], managerId: string, subjectId: string): boolean {
  const byId = entriesById(chart);
  if (managerId === subjectId || !byId.has(managerId)) return false;
  const visited = new Set<string>();
  let met = false;
  let current = byId.get(subjectId)?.managerId;
  while (current !== undefined) {
    const entry = byId.get(current);
    if (visited.has(current) || !entry) return false;
    visited.add(current);
    if (current === managerId) met = true;
    current = entry.managerId;
  }
  return met;
}

/** The managers above an entry, nearest first; empty when the chain loops or breaks. */
export function managementChain(chart: readonly OrgChartEntry[], id: string): OrgChartEntry[] {
  const byId = entriesById(chart);
  const visited = new Set<string>([id]);
  const chain: OrgChartEntry[] = [];
  let current = byId.get(id)?.managerId;
  while (current !== undefined) {
    const entry = byId.get(current);
    if (visited.has(current) || !entry) return [];
    visited.add(current);
    chain.push(entry);
    current = entry.managerId;
  }
  return chain;
}

export function isConversationMember(conversation: Conversation, participantId: string): boolean {
  return conversation.participantIds.includes(participantId);
}

function roleOf(conversation: Conversation, participantId: string): string {
  return conversation.memberRoles?.[participantId] ?? 'member';
}

export function canManageChannel(conversation: Conversation, participantId: string): boolean {
  if (conversation.kind !== 'channel' || !isConversationMember(conversation, participantId)) return false;
  const role = roleOf(conversation, participantId);
  return role === 'owner' || role === 'admin';
}

/** Owners may remove admins and members, admins members; nobody removes an owner or themselves. */
export function canRemoveChannelMember(conversation: Conversation, actorId: string, targetId: string): boolean {
  if (conversation.kind !== 'channel' || actorId === targetId) return false;
  if (!isConversationMember(conversation, actorId) || !isConversationMember(conversation, targetId)) return false;
  const actor = roleOf(conversation, actorId);
  const target = roleOf(conversation, targetId);
  if (target === 'owner') return false;
  return actor === 'owner' || (actor === 'admin' && target !== 'admin');
}

interface ViewerSnapshot {
  me: Participant;
  brivets: readonly BrivetConfiguration[];
  orgChart: readonly OrgChartEntry[];
}

/** The owner sees what they belong to, and the DMs of the Brivets they manage. */
export function canViewConversation(snapshot: ViewerSnapshot, conversation: Conversation): boolean {
  if (isConversationMember(conversation, snapshot.me.id)) return true;
  if (conversation.kind === 'channel') return false;
  return conversation.participantIds.some(
    (id) =>
      snapshot.brivets.some((brivet) => brivet.id === id) &&
      isHierarchicalManager(snapshot.orgChart, snapshot.me.id, id),
  );
}

export function workspaceModeratorIds(workspace: Workspace): string[] {
  const ids = [...(workspace.moderatorIds ?? [])];
  const chief = workspace.chiefOfStaffId;
  if (chief !== undefined && workspace.chiefModerates !== false && !ids.includes(chief)) ids.push(chief);
  return ids;
}

export function findChiefOfStaff(snapshot: {
  workspace: Workspace;
  brivets: readonly BrivetConfiguration[];
}): BrivetConfiguration | undefined {
  const id = snapshot.workspace.chiefOfStaffId;
  return id === undefined ? undefined : snapshot.brivets.find((brivet) => brivet.id === id);
}

/** Nothing when the subject may report to the manager, else the refusal sentence. */
export function validateReportingLine(
  chart: readonly OrgChartEntry[],
  subjectId: string,
  managerId: string,
): string | undefined {
  if (managerId === subjectId || !chart.some((entry) => entry.id === managerId)) {
    return 'Choose another workspace member as manager.';
  }
  const moved = chart.map((entry) => (entry.id === subjectId ? { ...entry, managerId } : entry));
  if (!managementChain(moved, subjectId).some((entry) => entry.id === managerId)) {
    return 'Reporting lines must not form a cycle.';
  }
  return undefined;
}

export function validateBrivetReportingLine(
  snapshot: { brivets: readonly BrivetConfiguration[]; orgChart: readonly OrgChartEntry[] },
  brivetId: string,
  managerId: string,
): string | undefined {
  if (!snapshot.brivets.some((brivet) => brivet.id === brivetId)) return 'Choose a workspace Brivet.';
  return validateReportingLine(snapshot.orgChart, brivetId, managerId);
}
