import { expect, it } from 'vitest';
import { characterCount, firstCharacters } from './text';

it('cuts a text to a number of characters as a person counts them, never inside one', () => {
  const cases: [string, number, string][] = [
    ['short', 10, 'short'],
    ['exactly', 7, 'exactly'],
    ['one more', 7, 'one mor'],
    ['a😀b😀c', 3, 'a😀b'],
    ['😀😀😀', 2, '😀😀'],
  ];
  for (const [text, limit, kept] of cases) {
    expect(firstCharacters(text, limit), text).toBe(kept);
    expect(characterCount(firstCharacters(text, limit))).toBeLessThanOrEqual(limit);
  }
});
