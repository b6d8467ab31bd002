// One first-in-first-out lane per Brivet for the whole page, so a Brivet
// evaluates one event at a time across every conversation, in arrival order.
import type { Delivery } from '../../data/conversations/types';

interface LaneEntry {
  signal: AbortSignal;
  execute(): Promise<void>;
  cancel(): void;
}

export class LaneScheduler {
  private readonly lanes = new Map<string, LaneEntry[]>();

  /** Resolves true when the run finished, false when it was cancelled before it started; fails with the run. */
  enqueue(delivery: Delivery, signal: AbortSignal, run: () => Promise<void>): Promise<boolean> {
    const { scope } = delivery.event;
    const key = JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, delivery.brivet.id]);
    return new Promise<boolean>((resolve, reject) => {
      const entry: LaneEntry = {
        signal,
        execute: () =>
          run().then(
            () => resolve(true),
            (error: unknown) => reject(error),
          ),
        cancel: () => resolve(false),
      };
      const lane = this.lanes.get(key);
      if (lane) {
        lane.push(entry);
        return;
      }
      this.lanes.set(key, [entry]);
      void this.drain(key);
    });
  }

  /** Cancels every entry carrying exactly this signal that has not started yet. */
  cancelPending(signal: AbortSignal): void {
    for (const lane of this.lanes.values()) {
      // The head of a lane is the entry running now.
      for (let index = lane.length - 1; index >= 1; index -= 1) {
        const entry = lane[index]!;
        if (entry.signal !== signal) continue;
        lane.splice(index, 1);
        entry.cancel();
      }
    }
  }

  private async drain(key: string): Promise<void> {
    const lane = this.lanes.get(key)!;
    while (lane.length > 0) {
      const entry = lane[0]!;
      if (entry.signal.aborted) entry.cancel();
      else await entry.execute();
      lane.shift();
    }
    this.lanes.delete(key);
  }
}

/** The scheduler every session of the page shares. */
export const pageLanes = new LaneScheduler();
