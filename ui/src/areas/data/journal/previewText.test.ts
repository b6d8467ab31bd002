import { describe, expect, it } from 'vitest';
import { previewLine } from './previewText';

// The line as the whole text gives it: white space collapsed, trimmed, 180 characters.
const wholeTextLine = (text: string) => Array.from(text.replace(/\s+/gu, ' ').trim()).slice(0, 180).join('');

describe('previewLine', () => {
  const long = (unit: string, length: number) => unit.repeat(Math.ceil(length / unit.length)).slice(0, length);
  it.each([
    ['short text with spaces', '  two\n\nlines  '],
    ['white space only', ' \n\t '.repeat(600)],
    ['leading white space past the first window', `${' '.repeat(5_000)}word ${'x'.repeat(300)}`],
    ['a run of white space where the window ends', `${'a'.repeat(1_020)}${' \n'.repeat(20)}${'b'.repeat(300)}`],
    ['emoji cut by the window', long('😀', 3_000)],
    ['emoji at exactly 181 characters', long('😀', 362)],
    ['181 characters and a trailing space', `${'c'.repeat(181)} `],
    ['a long reply', long('lorem ipsum\n', 20_000)],
  ])('%s gives the whole text its line', (_name, text) => {
    expect(previewLine(text)).toBe(wholeTextLine(text));
  });
});
