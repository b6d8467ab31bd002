// Keeping the workspace in line with the version store: the list of Brivets
// is replaced by the committed configurations on every refresh.
import { readChatPreviews } from '../journal/journalClient';
import { syncBrivetVersions, versionStoreHoldsBrivets } from '../versions/versionClient';
import { findChiefOfStaff } from './rules';
import { chatScope } from './scope';
import { deriveSnapshot } from './snapshot';
import { loadWorkspace, runWorkspaceMutation, saveWorkspace, saveWorkspaceQuietly } from './store';
import type { BrivetConfiguration, DerivedWorkspaceSnapshot, OrgChartEntry, WorkspaceSnapshot } from './types';
import { publishLoaded, workspaceStore } from './workspaceStore';

const CHIEF_HANDLE = 'chief-of-staff';
// An older chart held a stand-in entry for the chief before one existed.
const PLACEHOLDER_CHIEF_ENTRY = 'workspace-chief-of-staff';
const CHIEF_SYSTEM_PROMPT =
  'You are the appointed Chief of staff. Help the workspace owner and support your reports. When a runtime error reaches you, explain the concrete failure and any confirmed recovery in a brief message in the original conversation. Speak as yourself on behalf of the affected Brivet. Do not impersonate it, invent provider status, or claim a repair that has not happened. Respect usage gates and cancellation. Follow your saved behavior tree when deciding whether to intervene.';

function newChief(): BrivetConfiguration {
  return {
    id: `brivet-chief-${crypto.randomUUID()}`,
    kind: 'brivet',
    displayName: 'Chief of staff',
    handle: CHIEF_HANDLE,
    title: 'Workspace coordinator',
    presence: 'online',
    brain: 'codex',
    soul: 'cli:codex',
    autonomy: 'suggest',
    canPassThroughBrainResults: false,
    createdAt: new Date().toISOString(),
    extroversion: 0,
    systemPrompt: CHIEF_SYSTEM_PROMPT,
  };
}

/** Makes sure the state has an appointed Chief of Staff, adopting or creating one. */
export function ensureChiefOfStaff(state: WorkspaceSnapshot): 'changed' | 'unchanged' {
  if (state.workspace.chiefOfStaffId !== undefined) {
    if (!findChiefOfStaff(state)) {
      throw new Error('The appointed Chief of staff is missing. Existing data has been preserved.');
    }
    return 'unchanged';
  }
  let chief = state.brivets.find((brivet) => brivet.handle === CHIEF_HANDLE);
  if (!chief) {
    chief = newChief();
    state.brivets.push(chief);
  }
  const chiefId = chief.id;
  const ownerId = state.me.id;
  state.workspace.chiefOfStaffId = chiefId;
  state.orgChart = state.orgChart.filter((entry) => entry.id !== PLACEHOLDER_CHIEF_ENTRY || entry.id === chiefId);
  for (const entry of state.orgChart) {
    if (
      entry.kind === 'brivet' &&
      entry.id !== chiefId &&
      (entry.managerId === undefined || entry.managerId === ownerId)
    ) {
      entry.managerId = chiefId;
    }
  }
  if (!state.orgChart.some((entry) => entry.id === chiefId)) state.orgChart.push({ ...chief, managerId: ownerId });
  return 'changed';
}

/** A chart entry refreshed from the committed configuration; its reporting line stays. */
function mergedEntry(entry: OrgChartEntry, brivet: BrivetConfiguration): OrgChartEntry {
  const merged: OrgChartEntry = { ...entry, ...brivet };
  if (entry.managerId === undefined) delete merged.managerId;
  else merged.managerId = entry.managerId;
  return merged;
}

/** Syncs with the version store. Run inside the mutation chain only. */
export async function syncWorkspace(): Promise<WorkspaceSnapshot> {
  let state = loadWorkspace();
  const copy = structuredClone(state);
  if (ensureChiefOfStaff(copy) === 'changed') {
    try {
      saveWorkspace(copy);
      state = copy;
    } catch (error) {
      if (!versionStoreHoldsBrivets()) throw error;
    }
  }
  const committed = await syncBrivetVersions(chatScope(state), state.brivets);

  // Direct local edits may have happened during the await.
  const fresh = loadWorkspace();
  fresh.brivets = committed;
  const ownerId = fresh.me.id;
  if (!fresh.orgChart.some((entry) => entry.id === ownerId)) fresh.orgChart.push({ ...fresh.me });
  const byId = new Map(committed.map((brivet) => [brivet.id, brivet]));
  fresh.orgChart = fresh.orgChart.map((entry) => {
    const brivet = byId.get(entry.id);
    return brivet ? mergedEntry(entry, brivet) : entry;
  });
  const chiefId = findChiefOfStaff(fresh)?.id;
  for (const brivet of committed) {
    if (fresh.orgChart.some((entry) => entry.id === brivet.id)) continue;
    const managerId = brivet.id === chiefId ? ownerId : (chiefId ?? ownerId);
    fresh.orgChart.push({ ...brivet, managerId });
  }
  saveWorkspaceQuietly(fresh);
  return fresh;
}

/** Puts a configuration the version store just committed into the workspace. */
export function storeSavedBrivet(brivet: BrivetConfiguration): void {
  const state = loadWorkspace();
  const index = state.brivets.findIndex((stored) => stored.id === brivet.id);
  if (index === -1) state.brivets.push(brivet);
  else state.brivets[index] = brivet;
  const entryIndex = state.orgChart.findIndex((entry) => entry.id === brivet.id);
  const entry = state.orgChart[entryIndex];
  if (entry) state.orgChart[entryIndex] = mergedEntry(entry, brivet);
  else state.orgChart.push({ ...brivet, managerId: findChiefOfStaff(state)?.id ?? state.me.id });
  saveWorkspaceQuietly(state);
}

/** The synced snapshot with the journal's latest previews; the workspace store shows it too. */
export function getWorkspaceSnapshot(): Promise<DerivedWorkspaceSnapshot> {
  return runWorkspaceMutation(async () => {
    const state = await syncWorkspace();
    const previews = await readChatPreviews(chatScope(state));
    const snapshot = deriveSnapshot(state, previews);
    publishLoaded(snapshot, previews);
    return snapshot;
  });
}

/** A sync waiting in the mutation chain, not started yet: every caller until it starts shares it. */
let queuedSync: { snapshot: Promise<DerivedWorkspaceSnapshot> } | undefined;

/** The last sync started, and the stored workspace's revision once it was done. */
let latestSync:
  { startedAt: number; snapshot: Promise<DerivedWorkspaceSnapshot>; revisionWhenDone?: number } | undefined;

/** How long a sync begun after an event can stand in for the sync of a turn answering it. */
const EVENT_SYNC_MS = 1_000;

function answersEventSentAt(since: number): Promise<DerivedWorkspaceSnapshot> | undefined {
  const sync = latestSync;
  if (!sync || !(sync.startedAt >= since) || Date.now() - sync.startedAt > EVENT_SYNC_MS) return undefined;
  // Nothing written to the stored workspace since it was done: a settings save would be.
  if (sync.revisionWhenDone !== undefined && sync.revisionWhenDone !== workspaceStore.getState().storedRevision)
    return undefined;
  return sync.snapshot;
}

/**
 * The snapshot synced with the version store, for a reply that must act on
 * the current Brivets: the previews are those the shown workspace already
 * holds, and nothing is published, since the sync's write of the stored
 * workspace updates the shown one. Callers that ask while a sync waits for
 * its turn share it: it starts after every one of them asked. A turn that
 * gives the time its event was sent may also take a sync begun after that,
 * a moment ago, with no write of the stored workspace since it was done: the
 * owner's send starts one beside the message's save.
 */
export function getSyncedWorkspaceSnapshot(since?: number): Promise<DerivedWorkspaceSnapshot> {
  const recent = since === undefined ? undefined : answersEventSentAt(since);
  if (recent) return recent;
  if (queuedSync) return queuedSync.snapshot;
  const queued = {} as { snapshot: Promise<DerivedWorkspaceSnapshot> };
  queuedSync = queued;
  queued.snapshot = runWorkspaceMutation(async () => {
    if (queuedSync === queued) queuedSync = undefined;
    const started: NonNullable<typeof latestSync> = { startedAt: Date.now(), snapshot: queued.snapshot };
    latestSync = started;
    try {
      const state = await syncWorkspace();
      started.revisionWhenDone = workspaceStore.getState().storedRevision;
      return deriveSnapshot(state, workspaceStore.getState().previews);
    } catch (error) {
      if (latestSync === started) latestSync = undefined;
      throw error;
    }
  });
  return queued.snapshot;
}

/** The snapshot from storage alone: no sync, no previews. */
export function getLocalWorkspaceSnapshot(): DerivedWorkspaceSnapshot {
  return deriveSnapshot(loadWorkspace());
}
