// The one way a failure becomes the sentence a person reads (the stop error
// every layer recognises is in stopping.ts).

export const REPLY_FAILED = 'The reply failed. Please try again.';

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
