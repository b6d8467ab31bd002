import { describe, expect, it } from 'vitest';
import { followsAfterScroll, isNearBottom } from './followBottom';

// A list of 2,000 px seen through 500 px: its bottom is at 1,500.
const at = (scrollTop: number, scrollHeight = 2_000) => ({ scrollTop, clientHeight: 500, scrollHeight });

describe('following the newest message', () => {
  it.each([
    [1_500, true],
    [1_420, true],
    [1_419, false],
  ])('a list at %i px is near its bottom: %s', (top, near) => {
    expect(isNearBottom(at(top))).toBe(near);
  });

  it.each<[string, ReturnType<typeof at>, { following: boolean; previousTop: number; ownTarget?: number }, boolean]>([
    ['the reader scrolls up past 80 px', at(1_300), { following: true, previousTop: 1_500 }, false],
    ['the reader scrolls up within 80 px', at(1_450), { following: true, previousTop: 1_500 }, true],
    ['the reader comes back within 80 px', at(1_430), { following: false, previousTop: 900 }, true],
    ['the reader scrolls down, still far up', at(1_000), { following: false, previousTop: 900 }, false],
    // Rows measured taller than estimated push the bottom 300 px away; nobody scrolled up.
    ['rows grow under a following list', at(1_500, 2_300), { following: true, previousTop: 1_500 }, true],
    // The list moved itself up to keep a row in place as rows above it were measured smaller.
    [
      'the list keeps a row in place',
      at(1_200, 2_300),
      { following: true, previousTop: 1_500, ownTarget: 1_200 },
      true,
    ],
    [
      'a move up that the list did not make',
      at(1_200, 2_300),
      { following: true, previousTop: 1_500, ownTarget: 1_800 },
      false,
    ],
  ])('%s', (_, box, moment, following) => {
    expect(followsAfterScroll(box, { ownTarget: undefined, ...moment })).toBe(following);
  });
});
