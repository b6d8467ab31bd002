// The one way the engine turns a failure into the sentence a person reads,
// and the stop error every layer recognises.

export const REPLY_FAILED = 'The reply failed. Please try again.';
export const REPLY_STOPPED = 'Reply stopped.';

function messageOf(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'object' && value !== null && typeof (value as { message?: unknown }).message === 'string') {
    return (value as { message: string }).message;
  }
  return undefined;
}

/**
 * The sentence of a failure: the message of the innermost cause of an error
 * chain, the value itself when it is text, else a general sentence.
 */
export function errorSentence(error: unknown): string {
  let innermost = error;
  const seen = new Set<unknown>();
  while (typeof innermost === 'object' && innermost !== null && 'cause' in innermost && !seen.has(innermost)) {
    seen.add(innermost);
    const cause = (innermost as { cause?: unknown }).cause;
    if (cause === undefined || cause === null) break;
    innermost = cause;
  }
  const sentence = messageOf(innermost);
  return sentence !== undefined && sentence !== '' ? sentence : REPLY_FAILED;
}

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
