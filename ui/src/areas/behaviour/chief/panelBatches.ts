// Streamed lines are applied in batches: a render for every line would hold
// the window longer than the stream gives it.
import type { AgentEntry, PanelEvent } from './panelThreads';

// How long streamed lines wait to be applied together: about two frames, so a
// batch costs one render and a line still shows well within 200 ms.
const FLUSH_MS = 33;

type EntryUpdate = (threadId: string, entryId: string, apply: (entry: AgentEntry) => AgentEntry) => void;

export class StreamBatches {
  private readonly pending = new Map<
    string,
    { threadId: string; entryId: string; apply: (e: AgentEntry) => AgentEntry }[]
  >();
  // A run's streamed events, gathered until the next batch: appended to the entry in one step.
  private readonly pendingEvents = new Map<
    string,
    { threadId: string; entryId: string; events: PanelEvent[]; sessionId?: string }
  >();
  private cancelFlush?: () => void;

  constructor(
    private readonly ports: { setTimer(run: () => void, ms: number): () => void },
    private readonly updateEntry: EntryUpdate,
  ) {}

  /** Gathers a run's events (and the agent's session, once known) for the next batch. */
  addEvents(threadId: string, entryId: string, events: readonly PanelEvent[], sessionId: string | undefined): void {
    const key = `${threadId}\u0000${entryId}`;
    let pending = this.pendingEvents.get(key);
    if (!pending) {
      pending = { threadId, entryId, events: [] };
      this.pendingEvents.set(key, pending);
    }
    for (const event of events) pending.events.push(event);
    if (sessionId) pending.sessionId = sessionId;
    this.scheduleFlush();
  }

  /** Gathers a change of an entry for the next batch. */
  addUpdate(threadId: string, entryId: string, apply: (entry: AgentEntry) => AgentEntry): void {
    const key = `${threadId}\u0000${entryId}`;
    const list = this.pending.get(key);
    if (list) list.push({ threadId, entryId, apply });
    else this.pending.set(key, [{ threadId, entryId, apply }]);
    this.scheduleFlush();
  }

  private scheduleFlush(): void {
    this.cancelFlush ??= this.ports.setTimer(() => this.flush(), FLUSH_MS);
  }

  /** Applies the batched event updates at once. */
  flush(): void {
    this.cancelFlush?.();
    this.cancelFlush = undefined;
    const streamed = [...this.pendingEvents.values()];
    this.pendingEvents.clear();
    for (const { threadId, entryId, events, sessionId } of streamed) {
      this.updateEntry(threadId, entryId, (entry) => ({
        ...entry,
        events: events.length > 0 ? entry.events.concat(events) : entry.events,
        sessionId: sessionId ?? entry.sessionId,
      }));
    }
    if (this.pending.size === 0) return;
    const updates = [...this.pending.values()];
    this.pending.clear();
    for (const list of updates) {
      const { threadId, entryId } = list[0]!;
      this.updateEntry(threadId, entryId, (entry) => list.reduce((next, update) => update.apply(next), entry));
    }
  }
}
