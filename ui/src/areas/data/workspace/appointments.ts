// Moderators, the Chief of Staff appointment and Zeus mode: workspace-wide
// roles, changed one at a time inside the mutation chain.
import type { ChatScope } from '../journal/records';
import { findChiefOfStaff, isHierarchicalManager } from './rules';
import { chatScope, sameScope } from './scope';
import { loadWorkspace, runWorkspaceMutation, saveWorkspace } from './store';
import { syncWorkspace } from './sync';

export function setWorkspaceModerator(brivetId: string, enabled: boolean): Promise<void> {
  return runWorkspaceMutation(async () => {
    const state = await syncWorkspace();
    const chief = findChiefOfStaff(state);
    if (
      !chief ||
      !isHierarchicalManager(state.orgChart, state.me.id, chief.id) ||
      !state.brivets.some((brivet) => brivet.id === brivetId)
    ) {
      throw new Error('Only the workspace owner can change moderator roles.');
    }
    const workspace = state.workspace;
    const others = (workspace.moderatorIds ?? []).filter((id) => id !== brivetId);
    if (brivetId === chief.id) {
      workspace.chiefModerates = enabled;
      workspace.moderatorIds = others;
    } else {
      workspace.moderatorIds = enabled ? [...others, brivetId] : others;
    }
    saveWorkspace(state);
  });
}

/** Hands the Chief of Staff role to another Brivet, which takes over the outgoing chief's place. */
export function appointChiefOfStaff(brivetId: string): Promise<void> {
  return runWorkspaceMutation(async () => {
    const state = await syncWorkspace();
    const outgoing = findChiefOfStaff(state);
    if (outgoing?.id === brivetId) return;
    const ownerId = state.me.id;
    const appointee = state.brivets.find((brivet) => brivet.id === brivetId);
    if (!appointee || (outgoing && !isHierarchicalManager(state.orgChart, ownerId, outgoing.id))) {
      throw new Error('Only the Chief of staff’s human manager can appoint a replacement.');
    }
    const outgoingManager = outgoing && state.orgChart.find((entry) => entry.id === outgoing.id)?.managerId;
    const managerId = outgoingManager === undefined || outgoingManager === brivetId ? ownerId : outgoingManager;
    if (!state.orgChart.some((entry) => entry.id === brivetId)) state.orgChart.push({ ...appointee });
    for (const entry of state.orgChart) {
      if (entry.id === brivetId) entry.managerId = managerId;
      else if (outgoing && (entry.id === outgoing.id || entry.managerId === outgoing.id)) entry.managerId = brivetId;
    }
    state.workspace.chiefOfStaffId = brivetId;
    saveWorkspace(state);
  });
}

function stopped(): Error {
  const error = new Error('Reply stopped.');
  error.name = 'AbortError';
  return error;
}

export function setBrivetZeusMode(
  scope: ChatScope,
  brivetId: string,
  enabled: boolean,
  signal?: AbortSignal,
): Promise<void> {
  return runWorkspaceMutation(() => {
    if (signal?.aborted) throw stopped();
    const state = loadWorkspace();
    if (!sameScope(chatScope(state), scope)) throw new Error('The workspace changed. Open the Brivet again.');
    if (!isHierarchicalManager(state.orgChart, state.me.id, brivetId)) {
      throw new Error('Only a hierarchical manager can change Zeus mode.');
    }
    const others = (state.workspace.zeusModeBrivetIds ?? []).filter((id) => id !== brivetId);
    state.workspace.zeusModeBrivetIds = enabled ? [...others, brivetId] : others;
    saveWorkspace(state);
  });
}
