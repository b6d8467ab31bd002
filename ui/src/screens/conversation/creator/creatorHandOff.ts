// Handing a creator thread over to the Brivet Creator form: one step at a
// time, and only while the interview still stands as it did when the details
// were collected.
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import { errorMessage } from '../../../kit/errorMessage';
import type { BrivetConfiguration } from '../../../areas/data/workspace/types';

export const WAIT_FOR_STEP = 'Wait for the current setup step to finish.';
export const INTERVIEW_CHANGED = 'The interview changed. Open the creator from the latest question.';
export const QUESTION_GONE = 'This setup question is no longer available. Open the creator from the latest question.';
export const NO_OPEN_STEP = 'Open the Brivet Creator from the current setup question.';

/** Where the interview stood when a hand-off started. */
export interface HandOffStart {
  latestUserMessageId: string | undefined;
  anchorId: string;
}

function latestUserMessageId(messages: readonly LocalChatMessage[], ownerId: string): string | undefined {
  return messages.findLast((message) => message.role === 'user' && message.senderId === ownerId && !message.deleted)
    ?.id;
}

export function handOffStart(messages: readonly LocalChatMessage[], ownerId: string, anchorId: string): HandOffStart {
  return { latestUserMessageId: latestUserMessageId(messages, ownerId), anchorId };
}

/** Why collected details no longer fit the thread as it is now, or nothing when they do. */
export function staleHandOff(
  start: HandOffStart,
  messages: readonly LocalChatMessage[],
  ownerId: string,
): string | undefined {
  if (latestUserMessageId(messages, ownerId) !== start.latestUserMessageId) return INTERVIEW_CHANGED;
  const anchor = messages.find((message) => message.id === start.anchorId);
  if (!anchor || anchor.deleted === true || anchor.status !== 'complete') return QUESTION_GONE;
  return undefined;
}

/** A failure after the Brivet was saved: it exists, and the sentence says so first. */
export function createdButFailed(brivet: Pick<BrivetConfiguration, 'displayName' | 'handle'>, error: unknown): Error {
  return new Error(`Created ${brivet.displayName} (@${brivet.handle}). ${errorMessage(error)}`);
}
