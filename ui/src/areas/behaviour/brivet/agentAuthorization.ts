// Who may configure which agent, into which reporting line and channels:
// checks over one loaded workspace state, run before a save and again after
// every await, since direct local edits may happen in between.
import type { ChatScope } from '../../data/journal/records';
import {
  canManageChannel,
  canRemoveChannelMember,
  findChiefOfStaff,
  isHierarchicalManager,
  validateBrivetReportingLine,
} from '../../data/workspace/rules';
import { chatScope, sameScope } from '../../data/workspace/scope';
import type { BrivetConfiguration, OrgChartEntry, WorkspaceSnapshot } from '../../data/workspace/types';
import { throwIfAborted } from './saveGuards';

interface Authority {
  scope?: ChatScope;
  actorId?: string;
  signal?: AbortSignal;
}

/**
 * The actor must be the owner, or the appointed Chief of Staff whom the
 * owner manages; an existing target must be managed by the owner and, when
 * the chief acts on somebody else, by the chief too.
 */
export function authorizeAgentConfiguration(state: WorkspaceSnapshot, authority: Authority, targetId?: string): void {
  throwIfAborted(authority.signal);
  if (authority.scope && !sameScope(authority.scope, chatScope(state))) throw new Error('The workspace changed.');
  const ownerId = state.me.id;
  const actorId = authority.actorId ?? ownerId;
  const chief = findChiefOfStaff(state);
  const actorIsChief = chief !== undefined && actorId === chief.id;
  if (actorId !== ownerId && !(actorIsChief && isHierarchicalManager(state.orgChart, ownerId, chief.id))) {
    throw new Error('Only the owner or appointed Chief of staff can configure agents.');
  }
  if (targetId === undefined || !state.brivets.some((brivet) => brivet.id === targetId)) return;
  if (
    !isHierarchicalManager(state.orgChart, ownerId, targetId) ||
    (actorIsChief && actorId !== targetId && !isHierarchicalManager(state.orgChart, actorId, targetId))
  ) {
    throw new Error('Choose an agent managed by this Chief of staff.');
  }
}

/** Every listed channel must be the owner's to manage, and every channel the agent leaves the owner's to remove it from. */
export function checkChannelAssignments(
  state: WorkspaceSnapshot,
  targetId: string,
  channelIds: readonly string[] | undefined,
): void {
  if (channelIds === undefined) return;
  const ownerId = state.me.id;
  const channels = state.conversations.filter((conversation) => conversation.kind === 'channel');
  for (const id of channelIds) {
    const channel = channels.find((conversation) => conversation.id === id);
    if (!channel || !canManageChannel(channel, ownerId)) {
      throw new Error('Only channel owners and admins can assign an agent to a channel.');
    }
  }
  for (const channel of channels) {
    if (
      channel.participantIds.includes(targetId) &&
      !channelIds.includes(channel.id) &&
      !canRemoveChannelMember(channel, ownerId, targetId)
    ) {
      throw new Error('Only channel owners and admins can remove the agent’s existing channel memberships.');
    }
  }
}

/** The given manager, else the current one on the chart, else the Chief of Staff, else the owner. */
export function defaultManager(state: WorkspaceSnapshot, targetId: string): string {
  const current = state.orgChart.find((entry) => entry.id === targetId)?.managerId;
  if (current !== undefined) return current;
  const chief = findChiefOfStaff(state);
  return chief && chief.id !== targetId ? chief.id : state.me.id;
}

/**
 * The chart with the record's entry reporting to the manager, after checking
 * that the line is sound and stays within the owner's hierarchy.
 */
export function chartWithManager(
  state: WorkspaceSnapshot,
  record: BrivetConfiguration,
  managerId: string,
): OrgChartEntry[] {
  const existing = state.orgChart.find((entry) => entry.id === record.id);
  const entry: OrgChartEntry = { ...existing, ...record, managerId };
  const orgChart = existing
    ? state.orgChart.map((other) => (other.id === record.id ? entry : other))
    : [...state.orgChart, entry];
  const brivets = state.brivets.some((brivet) => brivet.id === record.id) ? state.brivets : [...state.brivets, record];
  const refusal = validateBrivetReportingLine({ brivets, orgChart }, record.id, managerId);
  if (refusal) throw new Error(refusal);
  const ownerId = state.me.id;
  if (managerId !== ownerId && !isHierarchicalManager(orgChart, ownerId, managerId)) {
    throw new Error('Choose a manager within the owner’s reporting hierarchy.');
  }
  return orgChart;
}

/** The agent joins every listed channel (keeping a role it has) and leaves every other one. */
export function applyChannelMemberships(
  state: WorkspaceSnapshot,
  targetId: string,
  channelIds: readonly string[],
): void {
  for (const channel of state.conversations) {
    if (channel.kind !== 'channel') continue;
    const member = channel.participantIds.includes(targetId);
    if (channelIds.includes(channel.id)) {
      if (member) continue;
      channel.participantIds = [...channel.participantIds, targetId];
      channel.memberRoles = { ...channel.memberRoles, [targetId]: 'member' };
    } else if (member) {
      channel.participantIds = channel.participantIds.filter((id) => id !== targetId);
      if (channel.memberRoles) delete channel.memberRoles[targetId];
    }
  }
}

export function channelsOf(state: WorkspaceSnapshot, targetId: string): string[] {
  return state.conversations
    .filter((conversation) => conversation.kind === 'channel' && conversation.participantIds.includes(targetId))
    .map((channel) => channel.id);
}
