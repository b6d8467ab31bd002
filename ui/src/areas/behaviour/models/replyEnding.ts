// How a streamed reply must end to count as complete; the text received
// before a failure stays with the caller, which is what the sentences say.
import { stoppedError } from '../../../kit/stopping';

export interface StreamReading {
  signal: AbortSignal;
  /** The whole text so far, after each addition. */
  onText: (text: string) => void;
  /** The total token count the provider reported. */
  onUsage?: (tokens: number) => void;
}

export const CONNECTION_ENDED = 'The connection ended before the reply finished. Partial text was kept.';
export const NO_TEXT = 'The model returned no text. Try again or choose another soul in Brivet settings.';
export const REPLY_TOO_LARGE_FEATHERLESS = 'Featherless’s reply exceeded the size limit. Start a new chat to continue.';

export function stoppedBeforeCompleting(reason: string): string {
  return `The model stopped before completing its reply (${reason}). Partial text was kept.`;
}

/** Whether a piece of a reply holds anything but white space; asked per piece, so the whole text is never scanned. */
export function hasVisibleText(piece: string): boolean {
  return /\S/.test(piece);
}

export function checkReplyEnding(visibleText: boolean, finishReason: string | undefined, signal: AbortSignal): void {
  if (signal.aborted) throw stoppedError();
  if (finishReason === undefined) throw new Error(CONNECTION_ENDED);
  if (finishReason !== 'stop') throw new Error(stoppedBeforeCompleting(finishReason));
  if (!visibleText) throw new Error(NO_TEXT);
}
