// Changes to the organization chart. Each runs in the workspace mutation
// chain on the state stored at that moment, and writes nothing when refused.
import type { ChatScope } from '../../journal/records';
import { addChannel } from '../channels';
import { canManageChannel } from '../rules';
import { chatScope, sameScope } from '../scope';
import { deriveSnapshot } from '../snapshot';
import { loadWorkspace, runWorkspaceMutation, saveWorkspace } from '../store';
import type { Conversation, DerivedWorkspaceSnapshot, OrganizationGroup, WorkspaceSnapshot } from '../types';
import { buildGroup, podChannelName, type CapturedChart, type GroupDraft } from './groups';
import { classifyMove } from './moves';

/** A caller's own check, run on the state inside the chain; it throws to stop the change. */
export type Authorize = (snapshot: DerivedWorkspaceSnapshot) => void | Promise<void>;

export interface ChartChangeOptions {
  authorize?: Authorize;
  creationRequestKey?: string;
}

const WORKSPACE_CHANGED = 'The workspace changed. Reopen the organization chart.';

async function checkedState(scope: ChatScope, authorize: Authorize | undefined): Promise<WorkspaceSnapshot> {
  const state = loadWorkspace();
  if (!sameScope(chatScope(state), scope)) throw new Error(WORKSPACE_CHANGED);
  await authorize?.(deriveSnapshot(state));
  return loadWorkspace();
}

function inviteToPodChannel(state: WorkspaceSnapshot, pod: OrganizationGroup, memberId: string): void {
  if (pod.kind !== 'pod' || pod.channelId === undefined) return;
  const channel = state.conversations.find(
    (conversation) => conversation.id === pod.channelId && conversation.kind === 'channel',
  );
  if (!channel) throw new Error('The pod channel is unavailable. Refresh the chart.');
  if (channel.participantIds.includes(memberId)) return;
  if (!canManageChannel(channel, state.me.id)) {
    throw new Error('Only channel owners and admins can invite new members to this pod.');
  }
  channel.participantIds.push(memberId);
  channel.memberRoles = { ...(channel.memberRoles ?? {}), [memberId]: 'member' };
}

/** Drops a card onto a manager or a group, or a group onto a sub-organization. */
export function reparentOrganizationNode(
  id: string,
  targetId: string,
  scope: ChatScope,
  options: ChartChangeOptions = {},
): Promise<void> {
  return runWorkspaceMutation(async () => {
    const state = await checkedState(scope, options.authorize);
    const move = classifyMove(state, id, targetId);
    switch (move.kind) {
      case 'refused':
        throw new Error(move.sentence);
      case 'report': {
        const entry = state.orgChart.find((candidate) => candidate.id === id)!;
        if (entry.managerId === targetId) return;
        entry.managerId = targetId;
        break;
      }
      case 'nest': {
        const group = state.organizationGroups!.find((candidate) => candidate.id === id)!;
        if (group.parentId === targetId) return;
        group.parentId = targetId;
        break;
      }
      case 'join': {
        const groups = state.organizationGroups!;
        const target = groups.find((candidate) => candidate.id === targetId)!;
        if (target.memberIds.includes(id)) return;
        inviteToPodChannel(state, target, id);
        for (const group of groups) group.memberIds = group.memberIds.filter((memberId) => memberId !== id);
        target.memberIds.push(id);
        break;
      }
    }
    saveWorkspace(state);
  });
}

export interface CreatedGroup {
  group: OrganizationGroup;
  channel?: Conversation;
}

/**
 * Stores a drawn (or requested) group; a pod gets its own channel. A request
 * key that already made a group answers with that group and changes nothing.
 */
export function createOrganizationGroup(
  draft: GroupDraft,
  captured: CapturedChart,
  options?: ChartChangeOptions,
): Promise<CreatedGroup> {
  return runWorkspaceMutation(async () => {
    const state = await checkedState(captured.scope, options?.authorize);
    const key = options?.creationRequestKey;
    if (key !== undefined) {
      const existing = state.organizationGroups?.find((group) => group.creationRequestKey === key);
      if (existing) {
        const channel = state.conversations.find((conversation) => conversation.id === existing.channelId);
        return { group: existing, ...(channel ? { channel } : {}) };
      }
    }
    const built = buildGroup(state, draft, captured.groups, options ? 'explicit' : 'rectangle');
    if ('refusal' in built) throw new Error(built.refusal);
    const group = built.group;
    if (key !== undefined) group.creationRequestKey = key;
    let channel: Conversation | undefined;
    if (group.kind === 'pod') {
      const taken = state.conversations
        .filter((conversation) => conversation.kind === 'channel')
        .map((conversation) => conversation.name);
      channel = addChannel(state, podChannelName(group.name, taken), group.memberIds);
      group.channelId = channel.id;
    }
    saveWorkspace(state);
    return { group, ...(channel ? { channel } : {}) };
  });
}
