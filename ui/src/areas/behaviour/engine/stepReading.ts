// Reading the text of one model step: a discussion flag on the first step
// where one may be raised, the coding-tool shorthand, else the normalised
// reply with the action it carries.
import type { LocalChatMessage } from '../../data/journal/records';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { extractActionJson, normalizeModelReply } from '../../data/conversations/actionJson';
import { parseDiscussionFlag, parseReplyAction, type ReplyAction } from './actions';
import { isCodingToolShorthand, parseCodingToolMessage } from '../coding/codingToolRequests';

export type StepReading =
  | { kind: 'flag'; severity: number }
  | { kind: 'answer'; text: string; document?: Record<string, unknown>; action?: ReplyAction };

export interface StepReadingOptions {
  /** The turn's first step, where a discussion may be started or this is a discussion delivery. */
  flagAllowed: boolean;
  discussionDelivery: boolean;
  eventMessage: Pick<LocalChatMessage, 'id'>;
  brivet: Pick<BrivetConfiguration, 'id' | 'handle' | 'displayName'>;
}

export function readStepText(text: string, options: StepReadingOptions): StepReading {
  if (options.flagAllowed) {
    const severity = parseDiscussionFlag(text, options.eventMessage, options.brivet);
    if (severity !== undefined) {
      if (options.discussionDelivery) throw new Error('A discussion permits only a text reply or a pass.');
      return { kind: 'flag', severity };
    }
  }
  const normalized = isCodingToolShorthand(text)
    ? JSON.stringify({ action: 'message_tool', ...parseCodingToolMessage(text) })
    : normalizeModelReply(text);
  const document = extractActionJson(normalized);
  const action = parseReplyAction(normalized);
  return { kind: 'answer', text: normalized, ...(document ? { document } : {}), ...(action ? { action } : {}) };
}

/** What the final decision reads: the control document as compact JSON, else the reply text. */
export function finalTextOf(reading: Extract<StepReading, { kind: 'answer' }>): string {
  return reading.document ? JSON.stringify(reading.document) : reading.text.trim();
}
