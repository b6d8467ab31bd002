/**
 * Runs tasks one after another per key, in call order. A failed task does not
 * stop the next; each caller sees its own task's result or error.
 */
export class SerialQueue {
  private readonly tails = new Map<string, Promise<unknown>>();

  run<T>(key: string, task: () => T | Promise<T>): Promise<T> {
    const previous = this.tails.get(key) ?? Promise.resolve();
    const next = previous.then(
      () => task(),
      () => task(),
    );
    this.tails.set(key, next);
    const forget = () => {
      if (this.tails.get(key) === next) this.tails.delete(key);
    };
    next.then(forget, forget);
    return next;
  }

  /** Resolves once every task queued so far under a key with this prefix has settled. */
  async settled(keyPrefix: string): Promise<void> {
    const pending = [...this.tails].filter(([key]) => key.startsWith(keyPrefix)).map(([, tail]) => tail);
    await Promise.allSettled(pending);
  }
}

const pageQueue = new SerialQueue();

/** Serialises tasks per key across the whole page. */
export function runSerialized<T>(key: string, task: () => T | Promise<T>): Promise<T> {
  return pageQueue.run(key, task);
}
