// Which option of a short list a key moves to, as a listbox moves: no
// wrapping at the ends, Home and End to the ends, and typed letters to the
// first label that begins with them.

export type MoveKey = 'ArrowDown' | 'ArrowUp' | 'Home' | 'End' | 'PageDown' | 'PageUp';

const MOVE_KEYS = new Set<string>(['ArrowDown', 'ArrowUp', 'Home', 'End', 'PageDown', 'PageUp']);

export function isMoveKey(key: string): key is MoveKey {
  return MOVE_KEYS.has(key);
}

/** The index a move key leads to from `current`; the ends hold. */
export function movedIndex(count: number, current: number, key: MoveKey): number {
  if (count === 0) return -1;
  switch (key) {
    case 'ArrowDown':
      return current < 0 ? 0 : Math.min(current + 1, count - 1);
    case 'ArrowUp':
      return current < 0 ? count - 1 : Math.max(current - 1, 0);
    case 'Home':
    case 'PageUp':
      return 0;
    case 'End':
    case 'PageDown':
      return count - 1;
  }
}

/** The first label from `from` onwards (then from the top) that begins with `search`, or -1. */
export function searchedIndex(labels: readonly string[], search: string, from: number): number {
  const wanted = search.toLocaleLowerCase();
  if (wanted === '') return -1;
  const start = Math.max(from, 0);
  const order = [...labels.keys()].slice(start).concat([...labels.keys()].slice(0, start));
  return order.find((index) => labels[index]!.toLocaleLowerCase().startsWith(wanted)) ?? -1;
}

/** A printable key that types into a search, not a shortcut. */
export function isSearchKey(event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): boolean {
  return event.key.length === 1 && event.key !== ' ' && !event.ctrlKey && !event.metaKey && !event.altKey;
}

/** Letters typed within a second of each other search together. */
export function createTypeAhead(now: () => number = () => Date.now()) {
  let text = '';
  let last = 0;
  return (key: string): string => {
    const at = now();
    text = at - last > 1000 ? key : text + key;
    last = at;
    return text;
  };
}
