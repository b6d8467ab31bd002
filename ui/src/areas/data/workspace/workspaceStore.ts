// The workspace as the interface shows it: the last derived snapshot in
// memory, read by views through selectors (`useWorkspace`) and kept current by
// liveWorkspace.ts. It is also the one subscription for changes that live
// outside the workspace document (saved Brivet settings, usage counters): a
// view that shows such data selects its counter and reads again when the
// counter moves. Request traces keep a counter of their own (journal/).
import type { ConversationPreview } from '../journal/records';
import { createStore, watchStore } from '../../../kit/store';
import type { DerivedWorkspaceSnapshot } from './types';

export type WorkspaceStatus = 'idle' | 'loading' | 'ready' | 'failed';

export interface WorkspaceChanges {
  /** A Brivet's configuration or settings were saved. */
  brivetSettings: number;
  /** A usage reservation or settlement changed a Brivet's counters. */
  usage: number;
}

/**
 * What an open conversation view showed as its newest message. It stands in
 * for the journal's preview as long as the journal holds nothing newer than
 * what the view had shown (`seenUntil`): the journal previews a failed or
 * working reply by its status, the view by the last message with words.
 */
export interface ReportedPreview extends ConversationPreview {
  seenUntil: string;
}

export interface WorkspaceState {
  /** The workspace as last loaded, kept in line with every later write; absent until the first load. */
  snapshot: DerivedWorkspaceSnapshot | undefined;
  status: WorkspaceStatus;
  /** The sentence of the last failure to load or read the workspace, or "". */
  error: string;
  /** The journal's last-message previews the snapshot was derived with. */
  previews: Record<string, ConversationPreview>;
  /** By conversation id, what the conversation view reported last during this page. */
  reportedPreviews: Record<string, ReportedPreview>;
  /** Moves with every write of the stored workspace or its DM index, by this page or another window. */
  storedRevision: number;
  changes: WorkspaceChanges;
}

export const workspaceStore = createStore<WorkspaceState>({
  snapshot: undefined,
  status: 'idle',
  error: '',
  previews: {},
  reportedPreviews: {},
  storedRevision: 0,
  changes: { brivetSettings: 0, usage: 0 },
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

const time = (iso: string) => {
  const parsed = Date.parse(iso);
  return Number.isNaN(parsed) ? 0 : parsed;
};

/** The snapshot with each reported preview in place of the journal's, and those conversations read. */
function withReportedPreviews(
  snapshot: DerivedWorkspaceSnapshot,
  journal: Record<string, ConversationPreview>,
  reported: Record<string, ReportedPreview>,
): DerivedWorkspaceSnapshot {
  if (Object.keys(reported).length === 0) return snapshot;
  return {
    ...snapshot,
    conversations: snapshot.conversations.map((conversation) => {
      const report = reported[conversation.id];
      if (!report) return conversation;
      const stored = journal[conversation.id];
      if (stored && time(stored.updatedAt) > time(report.seenUntil)) return conversation;
      return {
        ...conversation,
        lastMessagePreview: report.lastMessagePreview,
        updatedAt: report.updatedAt,
        unreadCount: 0,
      };
    }),
  };
}

/** Shows a freshly loaded snapshot: the load succeeded, so an earlier failure is over. */
export function publishLoaded(snapshot: DerivedWorkspaceSnapshot, previews: Record<string, ConversationPreview>): void {
  workspaceStore.setState((state) => ({
    ...state,
    snapshot: sharingUnchanged(state.snapshot, withReportedPreviews(snapshot, previews, state.reportedPreviews)),
    previews,
    status: 'ready',
    error: '',
  }));
}

/** Shows the snapshot derived again after a write, with the previews it was loaded with. */
export function publishDerived(snapshot: DerivedWorkspaceSnapshot): void {
  workspaceStore.setState((state) => {
    const shown = withReportedPreviews(snapshot, state.previews, state.reportedPreviews);
    const shared = sharingUnchanged(state.snapshot, shown);
    return shared === state.snapshot ? state : { ...state, snapshot: shared };
  });
}

/**
 * The conversation view showed `preview` as the conversation's newest
 * message, having shown everything up to `seenUntil`: the shown snapshot
 * takes it as the conversation's preview and time, with nothing unread.
 */
export function reportConversationPreview(conversationId: string, preview: ReportedPreview): void {
  workspaceStore.setState((state) => {
    const reportedPreviews = { ...state.reportedPreviews, [conversationId]: preview };
    const shown = state.snapshot && withReportedPreviews(state.snapshot, state.previews, { [conversationId]: preview });
    return {
      ...state,
      reportedPreviews,
      snapshot: shown ? sharingUnchanged(state.snapshot, shown) : state.snapshot,
    };
  });
}

/**
 * A message arrived in a conversation no view shows: it is the
 * conversation's newest message now, whatever a view reported of it before.
 */
export function noteArrivedPreview(conversationId: string, preview: ConversationPreview): void {
  workspaceStore.setState((state) => {
    const earlier = state.previews[conversationId];
    const previews =
      earlier && time(earlier.updatedAt) > time(preview.updatedAt)
        ? state.previews
        : { ...state.previews, [conversationId]: preview };
    const { [conversationId]: _superseded, ...reportedPreviews } = state.reportedPreviews;
    const latest = previews[conversationId]!;
    const snapshot = state.snapshot && {
      ...state.snapshot,
      conversations: state.snapshot.conversations.map((conversation) =>
        conversation.id === conversationId
          ? { ...conversation, lastMessagePreview: latest.lastMessagePreview, updatedAt: latest.updatedAt }
          : conversation,
      ),
    };
    return {
      ...state,
      previews,
      reportedPreviews,
      snapshot: snapshot ? sharingUnchanged(state.snapshot, snapshot) : state.snapshot,
    };
  });
}

export function publishFailure(error: string): void {
  workspaceStore.setState((state) => ({ ...state, status: 'failed', error }));
}
