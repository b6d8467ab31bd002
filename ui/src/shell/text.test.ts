import { describe, expect, it } from 'vitest';
import { conversationTitle } from './conversationTitle';
import { formatRelativeAge } from './formatRelativeAge';
import { highlightDirection, moveHighlight } from './listHighlight';

const NOW = Date.parse('2026-08-05T12:00:00.000Z');
const minutesAgo = (minutes: number) => new Date(NOW - minutes * 60_000).toISOString();

describe('formatRelativeAge', () => {
  it.each<[string, string]>([
    ['not a time', 'Unknown'],
    [minutesAgo(0), '1m'],
    [minutesAgo(-30), '1m'],
    [minutesAgo(0.4), '1m'],
    [minutesAgo(59.4), '59m'],
    [minutesAgo(59.6), '1h'],
    [minutesAgo(89), '1h'],
    [minutesAgo(90), '2h'],
    [minutesAgo(23 * 60 + 29), '23h'],
    [minutesAgo(23 * 60 + 30), '1d'],
    [minutesAgo(60 * 24 * 9), '9d'],
  ])('%s reads %s', (time, age) => {
    expect(formatRelativeAge(time, NOW)).toBe(age);
  });
});

describe('conversationTitle', () => {
  it.each<[{ kind: 'channel' | 'dm' | 'group-dm'; name: string }, string]>([
    [{ kind: 'channel', name: 'general' }, '# general'],
    [{ kind: 'dm', name: 'Hermes' }, 'Hermes'],
    [{ kind: 'group-dm', name: 'Launch room' }, 'Launch room'],
  ])('%o is %s', (conversation, title) => {
    expect(conversationTitle(conversation)).toBe(title);
  });
});

describe('moving a highlight with the arrow keys', () => {
  it.each<[number | undefined, number, 'down' | 'up', number | undefined]>([
    [undefined, 3, 'down', 0],
    [undefined, 3, 'up', 2],
    [0, 3, 'down', 1],
    [2, 3, 'down', 0],
    [0, 3, 'up', 2],
    [5, 3, 'down', 0],
    [undefined, 0, 'down', undefined],
    [0, 0, 'up', undefined],
  ])('from %s of %i, %s, to %s', (current, count, direction, next) => {
    expect(moveHighlight(current, count, direction)).toBe(next);
  });

  it('reads only the two arrow keys as moves', () => {
    expect(['ArrowDown', 'ArrowUp', 'ArrowLeft', 'Enter', 'j'].map(highlightDirection)).toEqual([
      'down',
      'up',
      undefined,
      undefined,
      undefined,
    ]);
  });
});
