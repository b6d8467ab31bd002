import { describe, expect, it } from 'vitest';
import { directoryOptions, directoryScore, directoryValue, type DirectoryEntry } from './directorySuggestions';

const local = (path: string, prefix = './'): DirectoryEntry => ({
  path,
  prefix,
  source: prefix === './' ? 'Channel folder' : 'Home folder',
  remote: false,
});
const remote = (path: string): DirectoryEntry => ({ path, prefix: 'build:/srv/', source: 'build', remote: true });

describe('folder scores', () => {
  it.each([
    ['', 'src/app', 0],
    ['~', 'src/app', 0],
    ['./', 'src/app', 0],
    ['App', 'src/app', 0], // the last segment, in any case
    ['~/ap', 'src/app', 1],
    ['src', 'src/app', 2],
    ['./c/a', 'src/app', 2],
    ['sa', 'src/app', 3 + 5 / 8], // "s" at 0, "a" at 4: ends at 5 of a path of 7
    ['zz', 'src/app', undefined],
  ])('%j against %j scores %s', (query, path, score) => {
    expect(directoryScore(query, local(path))).toBe(score);
  });

  it('matches the prefix and path together', () => {
    expect(directoryScore('srv/logs', remote('logs'))).toBe(2);
  });
});

describe('folder options', () => {
  it('puts local folders before remote ones, best first, then shallower, then by path', () => {
    const entries = [remote('app'), local('web/app'), local('app'), local('apps'), local('b/a/p/p'), local('app')];
    expect(directoryOptions('app', entries).map((option) => option.id)).toEqual([
      './app', // equal last segment, shallow; the repeated entry once
      './web/app',
      './apps',
      './b/a/p/p',
      'build:/srv/app',
    ]);
  });

  it('keeps at most 30 of each origin', () => {
    const many = Array.from({ length: 40 }, (_, index) => local(`d${String(index).padStart(2, '0')}`));
    const far = Array.from({ length: 40 }, (_, index) => remote(`r${index}`));
    const options = directoryOptions('', [...many, ...far]);
    expect(options).toHaveLength(60);
    expect(options[29]!.id).toBe('./d29');
    expect(options[30]!.detail).toBe('build');
  });

  it.each([
    [local('src/app'), './src/app'],
    [local('My Files'), '"./My Files"'],
    [local('a"b'), '"./a\\"b"'],
    [local('c\\d', '~/'), '"~/c\\\\d"'],
  ])('inserts %j as %s', (entry, value) => {
    expect(directoryValue(entry)).toBe(value);
  });
});
