// The workspace document in local storage: reading it (with one-time
// corrections and imports of older formats), writing it, and the one chain
// through which every change that touches the version store runs.
import { SerialQueue } from '../../../kit/serialQueue';
import { readStoredJson, writeStoredJson } from '../../../kit/storage';
import { versionStoreHoldsBrivets } from '../versions/versionClient';
import { createSeedState } from './seed';
import { noteStoredWrite } from './workspaceStore';
import type { StoredWorkspace, WorkspaceSnapshot } from './types';

export const WORKSPACE_KEY = 'brivet.workspace.local.v1';
/** The maker's API origin: it only names a scope and is never contacted. */
export const DEFAULT_API_ORIGIN = 'https://api.brivet.app';

const UNREADABLE = 'Local workspace could not be read. Existing data has been preserved.';
const OLDER_MOCK_STATE_KEY = 'brivet-desktop:mock-state';
const LOCAL_ORIGIN_KEY = 'brivet.local-origin.v1';
const SECOND_SEED_PERSON = 'human-jordan';
// Cached model catalogs: rebuilt on demand, so the first to go when storage is full.
const EXPENDABLE_KEYS = [
  'brivet-hosted-soul-catalog-v1',
  'brivet-hosted-soul-catalog-v2',
  'brivet-featherless-soul-catalog-v1',
];

function isNonEmptyString(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/** A state good enough to name a workspace: it has a workspace id and an owner id. */
function isUsableState(value: unknown): value is WorkspaceSnapshot {
  const state = value as Partial<WorkspaceSnapshot> | null;
  return (
    typeof state === 'object' &&
    state !== null &&
    isNonEmptyString(state.workspace?.id) &&
    isNonEmptyString(state.me?.id) &&
    Array.isArray(state.conversations)
  );
}

/** The stored record, or undefined when nothing is stored. */
export function readStoredWorkspace(): StoredWorkspace | undefined {
  const text = window.localStorage.getItem(WORKSPACE_KEY);
  if (text === null) return undefined;
  const record = JSON.parse(text) as Partial<StoredWorkspace> | null;
  if (
    typeof record !== 'object' ||
    record === null ||
    record.version !== 1 ||
    !isNonEmptyString(record.apiOrigin) ||
    !isUsableState(record.state)
  ) {
    throw new Error(UNREADABLE);
  }
  return record as StoredWorkspace;
}

/** The origin an older version kept apart from its state, as JSON text or plain text. */
export function readLocalOrigin(): string | undefined {
  const origin = readStoredJson<unknown>(LOCAL_ORIGIN_KEY, undefined);
  if (isNonEmptyString(origin)) return origin;
  try {
    const text = window.localStorage.getItem(LOCAL_ORIGIN_KEY)?.trim();
    return text && !text.startsWith('"') ? text : undefined;
  } catch {
    return undefined;
  }
}

/** The origin of the stored record, without failing when there is none. */
export function storedApiOrigin(): string | undefined {
  try {
    return readStoredWorkspace()?.apiOrigin;
  } catch {
    return undefined;
  }
}

function olderWorkspace(): { state: WorkspaceSnapshot; apiOrigin: string } {
  const mockState = readStoredJson<unknown>(OLDER_MOCK_STATE_KEY, undefined);
  const localOrigin = readLocalOrigin();
  if (isUsableState(mockState) && localOrigin) return { state: mockState, apiOrigin: localOrigin };
  const cached = readStoredJson<unknown>(`brivet.workspace-cache.v1:${DEFAULT_API_ORIGIN}`, undefined);
  if (isUsableState(cached)) return { state: { ...cached, messages: {} }, apiOrigin: DEFAULT_API_ORIGIN };
  if (isUsableState(mockState)) return { state: mockState, apiOrigin: 'mock' };
  return { state: createSeedState(), apiOrigin: 'local' };
}

/**
 * Corrections made once per scope, and channel roles for channels stored
 * before roles existed. Writes back only when something changed.
 */
function corrected(record: StoredWorkspace): WorkspaceSnapshot {
  const { state, apiOrigin } = record;
  const ownerId = state.me.id;
  const marker = `brivet.channel-membership-correction.v1:${JSON.stringify([apiOrigin, state.workspace.id, ownerId])}`;
  const pending = readStoredJson<unknown>(marker, undefined) !== 'done';
  let changed = false;
  for (const conversation of state.conversations) {
    if (
      pending &&
      conversation.id === 'channel-general' &&
      conversation.name === 'general' &&
      conversation.kind === 'channel' &&
      conversation.participantIds.includes(SECOND_SEED_PERSON)
    ) {
      conversation.participantIds = conversation.participantIds.filter((id) => id !== SECOND_SEED_PERSON);
      if (conversation.memberRoles) delete conversation.memberRoles[SECOND_SEED_PERSON];
      changed = true;
    }
    if (conversation.kind === 'channel' && !conversation.memberRoles) {
      conversation.memberRoles = Object.fromEntries(
        conversation.participantIds.map((id) => [id, id === ownerId ? 'owner' : 'member'] as const),
      );
      changed = true;
    }
  }
  if (changed) saveWorkspace(state, apiOrigin);
  if (pending) writeStoredJson(marker, 'done');
  return state;
}

/** The workspace state; on a first start the older formats are imported or the seed is created. */
export function loadWorkspace(): WorkspaceSnapshot {
  let record = readStoredWorkspace();
  if (!record) {
    const older = olderWorkspace();
    saveWorkspace(older.state, older.apiOrigin);
    record = readStoredWorkspace();
    if (!record) throw new Error(UNREADABLE);
  }
  return corrected(record);
}

function isQuotaError(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'QuotaExceededError';
}

/** Writes the whole record; a full storage gives up the cached catalogs once. */
export function saveWorkspace(state: WorkspaceSnapshot, apiOrigin: string | undefined = storedApiOrigin()): void {
  if (!apiOrigin) throw new Error('Local workspace identity is unavailable. Existing data has been preserved.');
  const text = JSON.stringify({ version: 1, apiOrigin, state } satisfies StoredWorkspace);
  // A sync that changed nothing (every reply's turn runs one) writes nothing,
  // so the shown workspace is not derived again.
  if (window.localStorage.getItem(WORKSPACE_KEY) === text) return;
  try {
    window.localStorage.setItem(WORKSPACE_KEY, text);
  } catch (error) {
    if (!isQuotaError(error)) throw error;
    for (const key of EXPENDABLE_KEYS) window.localStorage.removeItem(key);
    window.localStorage.setItem(WORKSPACE_KEY, text);
  }
  noteStoredWrite();
}

/**
 * Where the version store holds the Brivets (the desktop app), a failed write
 * here is rebuilt by the next sync; the browser preview has nothing else.
 */
export function saveWorkspaceQuietly(state: WorkspaceSnapshot): void {
  try {
    saveWorkspace(state);
  } catch (error) {
    if (!versionStoreHoldsBrivets()) throw error;
  }
}

const mutations = new SerialQueue();

/**
 * Runs a task after every earlier one has settled. Tasks must re-load the
 * state after each await: direct local edits may happen in between.
 */
export function runWorkspaceMutation<T>(task: () => T | Promise<T>): Promise<T> {
  return mutations.run('workspace', task);
}
