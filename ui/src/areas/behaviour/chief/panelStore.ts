// The panel's shown state and its threads: every change goes through here, is
// told to the listeners, and is written to the window's storage shortly after.
import type { AgentWorkspace } from '../../../native/nativeRecords';
import { MAX_THREADS, type AgentEntry, type Build, type DeploymentKind, type Entry, type Thread } from './panelThreads';

export const SAVE_FAILED = 'Could not save the Chief of Staff chats: the window’s storage is full.';

// How long a change waits before the threads are written: a streaming run
// changes them many times a second.
const SAVE_MS = 500;

export interface PanelSnapshot {
  threads: Thread[];
  running: Readonly<Record<string, string>>;
  workspace?: AgentWorkspace;
  error?: string;
  deploymentBusy: boolean;
  deploymentRunning: boolean;
}

export interface StorePorts {
  /** Stores the threads; false when the storage refused them. */
  saveThreads(threads: Thread[]): boolean;
  setTimer(run: () => void, ms: number): () => void;
}

/** Where a build's state is shown: the agent entry of a thread. */
export interface BuildPlace {
  kind: DeploymentKind;
  threadId: string;
  entryId: string;
}

/** The access of the nearest user entry before an agent entry: limited when there is none. */
export function accessBefore(entries: readonly Entry[], entryId: string): boolean {
  const index = entries.findIndex((entry) => entry.id === entryId);
  for (let i = index - 1; i >= 0; i -= 1) {
    const entry = entries[i]!;
    if (entry.role === 'user') return entry.fullAccess;
  }
  return false;
}

export class PanelStore {
  private snapshot: PanelSnapshot;
  private readonly listeners = new Set<() => void>();
  private cancelSave?: () => void;

  constructor(
    threads: Thread[],
    private readonly ports: StorePorts,
    private readonly hooks: {
      /** Runs after every change of the threads: something may be due now. */
      threadsChanged(): void;
      /** Runs before the threads are written: lines still waiting for their batch are part of what is kept. */
      beforeSave(): void;
    },
  ) {
    this.snapshot = { threads, running: {}, deploymentBusy: false, deploymentRunning: false };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): PanelSnapshot => this.snapshot;

  update(patch: Partial<PanelSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of this.listeners) listener();
  }

  setError(error: string | undefined): void {
    this.update({ error });
  }

  thread(threadId: string): Thread | undefined {
    return this.snapshot.threads.find((thread) => thread.id === threadId);
  }

  entry(threadId: string, entryId: string): Entry | undefined {
    return this.thread(threadId)?.entries.find((entry) => entry.id === entryId);
  }

  accessBefore(threadId: string, entryId: string): boolean {
    return accessBefore(this.thread(threadId)?.entries ?? [], entryId);
  }

  setBuild(place: BuildPlace, build: Build): void {
    this.updateEntry(place.threadId, place.entryId, (entry) => ({ ...entry, build }));
  }

  updateEntry(threadId: string, entryId: string, apply: (entry: AgentEntry) => AgentEntry): void {
    this.updateThread(threadId, (thread) => ({
      ...thread,
      entries: thread.entries.map((entry) => (entry.id === entryId && entry.role === 'agent' ? apply(entry) : entry)),
    }));
  }

  updateThread(threadId: string, apply: (thread: Thread) => Thread): void {
    this.setThreads(this.snapshot.threads.map((thread) => (thread.id === threadId ? apply(thread) : thread)));
  }

  setThreads(threads: Thread[]): void {
    this.update({ threads });
    this.cancelSave?.();
    this.cancelSave = this.ports.setTimer(() => this.saveNow(), SAVE_MS);
    this.hooks.threadsChanged();
  }

  /** Writes the threads at once (when the page is hidden, before a relaunch). */
  saveNow(): void {
    this.hooks.beforeSave();
    this.cancelSave?.();
    this.cancelSave = undefined;
    if (!this.ports.saveThreads(this.snapshot.threads.slice(0, MAX_THREADS))) this.setError(SAVE_FAILED);
  }
}
