import { describe, expect, it } from 'vitest';
import { nearestInDirection, type ArrowDirection, type PlacedNode } from './keyboardMove';

// The owner on top, two reports below, and one card under the left report.
const card = (id: string, x: number, y: number): PlacedNode => ({ id, bounds: { x, y, width: 216, height: 104 } });
const chart = [card('owner', 0, 0), card('left', -140, 210), card('right', 140, 210), card('under', -140, 420)];
const at = (id: string) => chart.find((node) => node.id === id)!.bounds;

describe('walking the chart with the arrow keys', () => {
  const cases: [from: string, key: ArrowDirection, to: string | undefined][] = [
    ['owner', 'ArrowDown', 'left'], // both reports are as near; the first one listed wins
    ['left', 'ArrowRight', 'right'],
    ['right', 'ArrowLeft', 'left'],
    ['right', 'ArrowUp', 'owner'],
    ['left', 'ArrowDown', 'under'],
    ['right', 'ArrowDown', 'under'],
    ['owner', 'ArrowUp', undefined],
    ['under', 'ArrowLeft', undefined],
  ];
  it.each(cases)('from %s, %s reaches %s', (from, key, to) => {
    expect(nearestInDirection(chart, at(from), key, new Set([from]))).toBe(to);
  });

  it('never lands on the carried node', () => {
    expect(nearestInDirection(chart, at('owner'), 'ArrowDown', new Set(['owner', 'left']))).toBe('right');
  });
});
