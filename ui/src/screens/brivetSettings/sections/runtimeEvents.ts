// The runtime events a Brivet's settings page lists: the last ones in which
// the Brivet took part, as subject, actor or recipient, one line each.
import type { RuntimeEventRecord } from '../../../areas/data/journal/runtimeEvents';

export const LISTED_RUNTIME_EVENTS = 30;

const DATE_TIME = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'medium' });

function concerns(event: RuntimeEventRecord, brivetId: string): boolean {
  return event.brivetId === brivetId || event.actorId === brivetId || (event.recipients ?? []).includes(brivetId);
}

/** The last events that concern the Brivet, oldest of them first. */
export function brivetRuntimeEvents(events: readonly RuntimeEventRecord[], brivetId: string): RuntimeEventRecord[] {
  return events.filter((event) => concerns(event, brivetId)).slice(-LISTED_RUNTIME_EVENTS);
}

/** "<local date and time> · <type> · <summary, else model, else stage>". */
export function runtimeEventLine(
  event: RuntimeEventRecord,
  format: (date: Date) => string = (date) => DATE_TIME.format(date),
): string {
  const time = new Date(event.occurredAt);
  const when = Number.isNaN(time.getTime()) ? event.occurredAt : format(time);
  const detail = event.summary || event.model || event.stage;
  return `${when} · ${event.type} · ${detail}`;
}
