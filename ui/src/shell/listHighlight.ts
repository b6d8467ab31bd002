export type HighlightDirection = 'down' | 'up';

/**
 * The highlighted option after an arrow key in a list driven from a text
 * field: it wraps around at both ends, and with nothing highlighted yet it
 * starts at the first option (down) or the last (up). Nothing in an empty list.
 */
export function moveHighlight(
  current: number | undefined,
  count: number,
  direction: HighlightDirection,
): number | undefined {
  if (count <= 0) return undefined;
  if (current === undefined || current < 0 || current >= count) return direction === 'down' ? 0 : count - 1;
  return (current + (direction === 'down' ? 1 : count - 1)) % count;
}

/** The arrow keys a list follows; any other key is not a move. */
export function highlightDirection(key: string): HighlightDirection | undefined {
  if (key === 'ArrowDown') return 'down';
  if (key === 'ArrowUp') return 'up';
  return undefined;
}
