// Moving a card or group from the keyboard: the arrow keys walk from the
// current drop target to the nearest chart node in that direction.
import type { Rect } from '../../areas/data/workspace/orgchart/layout';

export type ArrowDirection = 'ArrowUp' | 'ArrowDown' | 'ArrowLeft' | 'ArrowRight';

export const ARROW_KEYS: readonly string[] = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'];

export interface PlacedNode {
  id: string;
  bounds: Rect;
}

const centre = (rect: Rect) => ({ x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 });

/**
 * The node whose centre lies ahead of `from` in the direction, preferring the
 * ones straight ahead: distance along the direction plus twice the distance
 * across it. Undefined when nothing lies that way.
 */
export function nearestInDirection(
  nodes: readonly PlacedNode[],
  from: Rect,
  direction: ArrowDirection,
  excluded: ReadonlySet<string>,
): string | undefined {
  const origin = centre(from);
  let best: { id: string; score: number } | undefined;
  for (const node of nodes) {
    if (excluded.has(node.id)) continue;
    const point = centre(node.bounds);
    const dx = point.x - origin.x;
    const dy = point.y - origin.y;
    const [along, across] =
      direction === 'ArrowRight'
        ? [dx, dy]
        : direction === 'ArrowLeft'
          ? [-dx, dy]
          : direction === 'ArrowDown'
            ? [dy, dx]
            : [-dy, dx];
    if (along <= 0) continue;
    const score = along + 2 * Math.abs(across);
    if (!best || score < best.score) best = { id: node.id, score };
  }
  return best?.id;
}
