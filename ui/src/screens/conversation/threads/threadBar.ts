// The thread selector of a direct message: how threads are named in it and
// which new names are accepted.

export const MAX_THREAD_NAME = 120;

export interface ThreadSummary {
  id: string;
  name: string;
  updatedAt: string;
}

const updateFormat = new Intl.DateTimeFormat(undefined, {
  month: 'short',
  day: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
});

/** A thread's option label: its name, and its last update when another thread has the same name. */
export function threadLabels(threads: readonly ThreadSummary[]): Map<string, string> {
  const counts = new Map<string, number>();
  for (const thread of threads) counts.set(thread.name, (counts.get(thread.name) ?? 0) + 1);
  return new Map(
    threads.map((thread) => {
      const shared = (counts.get(thread.name) ?? 0) > 1;
      const date = new Date(thread.updatedAt);
      const when = Number.isNaN(date.getTime()) ? thread.updatedAt : updateFormat.format(date);
      return [thread.id, shared ? `${thread.name} · ${when}` : thread.name];
    }),
  );
}

/** The trimmed name to save, or undefined for a blank or too long one. */
export function acceptedThreadName(input: string): string | undefined {
  const name = input.trim();
  return name === '' || [...name].length > MAX_THREAD_NAME ? undefined : name;
}
