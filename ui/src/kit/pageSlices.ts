// Long work on the page's main thread, cut into slices: between two slices
// the page draws, takes input and runs its timers, so a large journal or a
// long reply never holds the window still.

/** A slice stays under this; a frame is 16 ms and input should wait no longer than that. */
export const SLICE_MS = 8;

/** Lets everything the page has queued run before the work goes on. */
export function yieldToPage(): Promise<void> {
  if (typeof MessageChannel !== 'function') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Calls `work` for each item in order, yielding to the page whenever a slice has run its time. */
export async function forEachInSlices<T>(items: readonly T[], work: (item: T, index: number) => void): Promise<void> {
  let sliceStart = performance.now();
  for (let index = 0; index < items.length; index += 1) {
    work(items[index] as T, index);
    // The clock is read every few items: reading it costs more than one cheap item.
    if ((index & 31) === 31 && performance.now() - sliceStart >= SLICE_MS) {
      await yieldToPage();
      sliceStart = performance.now();
    }
  }
}
