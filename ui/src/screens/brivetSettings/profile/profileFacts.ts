// What the profile card and the activity card say about a Brivet: since when
// it has been around, and what it did in the conversations saved here.
import type { LocalChatMessage } from '../../../areas/data/journal/records';

export interface BrivetActivity {
  /** Complete, not deleted messages the Brivet sent. */
  replies: number;
  /** Distinct conversations of those messages. */
  conversations: number;
  /** When the Brivet's earliest recorded message was written, if any. */
  earliestAt?: string;
}

function validTime(value: string | undefined): number | undefined {
  if (value === undefined) return undefined;
  const time = Date.parse(value);
  return Number.isNaN(time) ? undefined : time;
}

const MONTH_YEAR = new Intl.DateTimeFormat(undefined, { month: 'long', year: 'numeric' });

/** "Circa <month year>" of the creation date, else of the first recorded activity, else "Circa unknown". */
export function circaLabel(createdAt: string | undefined, earliestAt: string | undefined): string {
  const created = validTime(createdAt);
  if (created !== undefined) return `Circa ${MONTH_YEAR.format(created)}`;
  const earliest = validTime(earliestAt);
  if (earliest !== undefined) return `Circa ${MONTH_YEAR.format(earliest)} · first recorded activity`;
  return 'Circa unknown';
}

/** The Brivet's activity over the given conversations' journals. */
export function brivetActivity(journals: Iterable<readonly LocalChatMessage[]>, brivetId: string): BrivetActivity {
  let replies = 0;
  let earliest: { time: number; at: string } | undefined;
  const conversations = new Set<string>();
  for (const messages of journals) {
    for (const message of messages) {
      if (message.senderId !== brivetId || message.deleted === true) continue;
      const time = validTime(message.createdAt);
      if (time !== undefined && (earliest === undefined || time < earliest.time)) {
        earliest = { time, at: message.createdAt };
      }
      if (message.status !== 'complete') continue;
      replies += 1;
      conversations.add(message.conversationId);
    }
  }
  return { replies, conversations: conversations.size, ...(earliest ? { earliestAt: earliest.at } : {}) };
}

/** A count for the activity card: in the reader's own number format. */
export function formatCount(value: number | undefined): string {
  return value === undefined ? '—' : value.toLocaleString();
}
