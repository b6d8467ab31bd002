// Messages sent while their thread is busy: they wait in the thread's queue,
// may be edited, removed or steered into the running agent, and start on
// their own once the thread and the deployments are idle.
import type { invoke as nativeInvoke } from '../../../native';
import type { StreamBatches } from './panelBatches';
import { referenceLines } from './panelPrompts';
import { type AgentRuns } from './panelRuns';
import type { PanelStore } from './panelStore';
import { partsText, type UserEntry } from './panelThreads';
import { errorMessage } from '../../../kit/errorMessage';

export class QueuedMessages {
  constructor(
    private readonly store: PanelStore,
    private readonly runs: AgentRuns,
    private readonly batches: StreamBatches,
    private readonly invoke: typeof nativeInvoke,
  ) {}

  add(threadId: string, entry: UserEntry, model: string | undefined): void {
    this.store.updateThread(threadId, (thread) => ({
      ...thread,
      queue: [...(thread.queue ?? []), { entry, model }],
    }));
  }

  remove(threadId: string, index: number): void {
    this.store.updateThread(threadId, (thread) => ({
      ...thread,
      queue: (thread.queue ?? []).filter((_, i) => i !== index),
    }));
  }

  edit(threadId: string, index: number, text: string): void {
    this.store.updateThread(threadId, (thread) => ({
      ...thread,
      queue: (thread.queue ?? []).map((message, i) =>
        i === index ? { ...message, entry: { ...message.entry, parts: [{ kind: 'text', value: text }] } } : message,
      ),
    }));
  }

  /** Sends a queued message into the thread's running agent as a steering note. */
  async steerNow(threadId: string, index: number): Promise<void> {
    const working = this.runs.of(threadId);
    const message = this.store.thread(threadId)?.queue?.[index];
    if (!working || !message) return;
    const { runId, run } = working;
    this.batches.flush();
    const agentEntry = this.store.entry(threadId, run.entryId);
    const note: UserEntry = {
      ...message.entry,
      steeredAt: { entryId: run.entryId, eventOffset: agentEntry?.role === 'agent' ? agentEntry.events.length : 0 },
    };
    this.store.updateThread(threadId, (thread) => ({ ...thread, entries: [...thread.entries, note] }));
    const text = [partsText(note.parts), ...referenceLines(note.references)].join('\n');
    try {
      await this.invoke('steer_agent', { runId, message: text });
      this.store.updateThread(threadId, (thread) => ({
        ...thread,
        queue: (thread.queue ?? []).filter((queued) => queued !== message),
      }));
      this.store.setError(undefined);
    } catch (error) {
      this.store.updateThread(threadId, (thread) => ({
        ...thread,
        entries: thread.entries.filter((entry) => entry !== note),
      }));
      this.store.setError(errorMessage(error));
    }
  }

  /** Starts the first queued message of every idle thread. */
  startDue(): void {
    for (const thread of this.store.getSnapshot().threads) {
      const first = thread.queue?.[0];
      if (first && !this.store.getSnapshot().running[thread.id])
        void this.runs.startRun(first.entry, first.model, thread.id);
    }
  }
}
