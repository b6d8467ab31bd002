// The workspace as the interface shows it: the last derived snapshot in
// memory, read by views through selectors (`useWorkspace`) and kept current by
// liveWorkspace.ts. It is also the one subscription for changes that live
// outside the workspace document (saved Brivet settings, request traces, usage
// counters): a view that shows such data selects its counter and reads again
// when the counter moves.
import type { ConversationPreview } from '../journal/records';
import { createStore, watchStore } from '../shell/store';
import type { DerivedWorkspaceSnapshot } from './types';

export type WorkspaceStatus = 'idle' | 'loading' | 'ready' | 'failed';

export interface WorkspaceChanges {
  /** A Brivet's configuration or settings were saved. */
  brivetSettings: number;
  /** A request trace was stored or deleted. */
  requestTraces: number;
  /** A usage reservation or settlement changed a Brivet's counters. */
  usage: number;
}

export interface WorkspaceState {
  /** The workspace as last loaded, kept in line with every later write; absent until the first load. */
  snapshot: DerivedWorkspaceSnapshot | undefined;
  status: WorkspaceStatus;
  /** The sentence of the last failure to load or read the workspace, or "". */
  error: string;
  /** The journal's last-message previews the snapshot was derived with. */
  previews: Record<string, ConversationPreview>;
  /** Moves with every write of the stored workspace or its DM index, by this page or another window. */
  storedRevision: number;
  changes: WorkspaceChanges;
}

export const workspaceStore = createStore<WorkspaceState>({
  snapshot: undefined,
  status: 'idle',
  error: '',
  previews: {},
  storedRevision: 0,
  changes: { brivetSettings: 0, requestTraces: 0, usage: 0 },
});

/** The stored workspace or DM index was written. */
export function noteStoredWrite(): void {
  workspaceStore.setState((state) => ({ ...state, storedRevision: state.storedRevision + 1 }));
}

export function noteChange(kind: keyof WorkspaceChanges): void {
  workspaceStore.setState((state) => ({ ...state, changes: { ...state.changes, [kind]: state.changes[kind] + 1 } }));
}

/** Calls the listener, without arguments, after every change of that kind; returns the function that stops it. */
export function onChange(kind: keyof WorkspaceChanges, listener: () => void): () => void {
  return watchStore(
    workspaceStore,
    (state) => state.changes[kind],
    () => listener(),
  );
}

/**
 * A snapshot whose parts equal to the previous snapshot's are the previous
 * parts themselves, so a view selecting an unchanged part does not render
 * again. Parts are compared as JSON text.
 */
function sharingUnchanged(
  previous: DerivedWorkspaceSnapshot | undefined,
  next: DerivedWorkspaceSnapshot,
): DerivedWorkspaceSnapshot {
  if (!previous) return next;
  const shared = { ...next } as Record<string, unknown>;
  let changed = false;
  for (const [key, value] of Object.entries(next)) {
    const earlier = (previous as unknown as Record<string, unknown>)[key];
    if (JSON.stringify(earlier) === JSON.stringify(value)) shared[key] = earlier;
    else changed = true;
  }
  if (!changed && Object.keys(previous).length === Object.keys(next).length) return previous;
  return shared as unknown as DerivedWorkspaceSnapshot;
}

/** Shows a freshly loaded snapshot: the load succeeded, so an earlier failure is over. */
export function publishLoaded(snapshot: DerivedWorkspaceSnapshot, previews: Record<string, ConversationPreview>): void {
  workspaceStore.setState((state) => ({
    ...state,
    snapshot: sharingUnchanged(state.snapshot, snapshot),
    previews,
    status: 'ready',
    error: '',
  }));
}

/** Shows the snapshot derived again after a write, with the previews it was loaded with. */
export function publishDerived(snapshot: DerivedWorkspaceSnapshot): void {
  workspaceStore.setState((state) => {
    const shared = sharingUnchanged(state.snapshot, snapshot);
    return shared === state.snapshot ? state : { ...state, snapshot: shared };
  });
}

export function publishFailure(error: string): void {
  workspaceStore.setState((state) => ({ ...state, status: 'failed', error }));
}
