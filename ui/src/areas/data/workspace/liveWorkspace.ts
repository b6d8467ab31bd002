// Keeps the workspace store current: a load syncs with the version store and
// reads the journal's previews (getWorkspaceSnapshot publishes its result);
// every later write of the stored workspace, by this page or another window,
// derives the snapshot again from storage with the same previews; a saved
// Brivet's settings load it again.
import { errorMessage } from '../../../kit/errorMessage';
import { watchStore } from '../../../kit/store';
import { DM_INDEX_KEY_PREFIX } from './dmIndex';
import { deriveSnapshot } from './snapshot';
import { WORKSPACE_KEY, loadWorkspace } from './store';
import { getWorkspaceSnapshot } from './sync';
import { noteStoredWrite, publishDerived, publishFailure, workspaceStore } from './workspaceStore';

let latestLoad = 0;

/**
 * The stored workspace, shown at once on the first load: the window is usable
 * while the sync with the version store runs, which replaces it when done.
 * What cannot be read here is left to the sync to report.
 */
export function showStoredWorkspace(): void {
  if (workspaceStore.getState().snapshot) return;
  try {
    publishDerived(deriveSnapshot(loadWorkspace()));
  } catch {
    // The sync reads the same storage and fails with the sentence to show.
  }
}

/**
 * Loads the workspace into the store. Resolves either way: a failure is the
 * store's `error`, and the snapshot shown before stays.
 */
export async function refreshWorkspace(): Promise<void> {
  const load = ++latestLoad;
  workspaceStore.setState((state) => ({ ...state, status: 'loading' }));
  showStoredWorkspace();
  try {
    await getWorkspaceSnapshot();
  } catch (error) {
    if (load === latestLoad) publishFailure(errorMessage(error));
  }
}

let derivePending = false;

function deriveAgain(): void {
  derivePending = false;
  const { snapshot, previews } = workspaceStore.getState();
  if (!snapshot) return;
  try {
    publishDerived(deriveSnapshot(loadWorkspace(), previews));
  } catch (error) {
    publishFailure(errorMessage(error));
  }
}

// Several writes of one operation are derived once, after it has run on.
watchStore(
  workspaceStore,
  (state) => state.storedRevision,
  () => {
    if (derivePending || !workspaceStore.getState().snapshot) return;
    derivePending = true;
    queueMicrotask(deriveAgain);
  },
);

watchStore(
  workspaceStore,
  (state) => state.changes.brivetSettings,
  () => {
    if (workspaceStore.getState().snapshot) void refreshWorkspace();
  },
);

/** True for a storage change, by another window, of the workspace document or one of its DM indexes. */
export function isWorkspaceStorageKey(key: string | null): boolean {
  return key === null || key === WORKSPACE_KEY || key.startsWith(DM_INDEX_KEY_PREFIX);
}

if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    if (event.storageArea === window.localStorage && isWorkspaceStorageKey(event.key)) {
      noteStoredWrite();
    }
  });
}
