// Stopping work that a person started: every layer fails with the same
// error, an "AbortError" reading "Reply stopped.", and recognises it by name.

export const REPLY_STOPPED = 'Reply stopped.';

/** What a stopped operation fails with. */
export function stoppedError(): Error {
  const error = new Error(REPLY_STOPPED);
  error.name = 'AbortError';
  return error;
}

export function isAbortError(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

export function throwIfAborted(signal: AbortSignal): void {
  if (signal.aborted) throw stoppedError();
}

/** Resolves with the work's value, or fails with the stop error as soon as the signal aborts. */
export function raceSignal<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(stoppedError());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(stoppedError());
    signal.addEventListener('abort', onAbort, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      },
    );
  });
}
