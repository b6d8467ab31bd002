import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { errorMessage } from './errorMessage';
import { readStoredJson, writeStoredJson } from './storage';
import { usePersistedState } from './usePersistedState';

beforeEach(() => localStorage.clear());

describe('stored JSON', () => {
  it.each([
    ['absent', null, 'fallback'],
    ['invalid JSON', '{', 'fallback'],
    ['a JSON value', '{"a":[1,2]}', { a: [1, 2] }],
    ['JSON null', 'null', null],
  ])('reads %s', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem('brivet-test', stored);
    expect(readStoredJson('brivet-test', 'fallback')).toEqual(expected);
  });

  it('replaces an unreadable value on the first write and removes the key for undefined', () => {
    localStorage.setItem('brivet-test', '{');
    writeStoredJson('brivet-test', { saved: true });
    expect(localStorage.getItem('brivet-test')).toBe('{"saved":true}');
    writeStoredJson('brivet-test', undefined);
    expect(localStorage.getItem('brivet-test')).toBeNull();
  });

  it('ignores a full storage', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    try {
      expect(() => writeStoredJson('brivet-test', 1)).not.toThrow();
    } finally {
      setItem.mockRestore();
    }
  });
});

describe('usePersistedState', () => {
  it('starts from storage, writes every accepted value, and removes the key for undefined', () => {
    localStorage.setItem('brivet-count', '4');
    const initial = vi.fn(() => 0);
    const { result } = renderHook(() => usePersistedState<number | undefined>('brivet-count', initial));
    expect(result.current[0]).toBe(4);
    expect(initial).toHaveBeenCalledOnce();
    act(() => result.current[1]((previous) => (previous ?? 0) + 1));
    expect(result.current[0]).toBe(5);
    expect(localStorage.getItem('brivet-count')).toBe('5');
    act(() => result.current[1](undefined));
    expect(localStorage.getItem('brivet-count')).toBeNull();
  });

  it('does not re-read when the key changes, but writes under the new key', () => {
    localStorage.setItem('brivet-a', '"from a"');
    localStorage.setItem('brivet-b', '"from b"');
    const { result, rerender } = renderHook(({ key }) => usePersistedState(key, ''), {
      initialProps: { key: 'brivet-a' },
    });
    rerender({ key: 'brivet-b' });
    expect(result.current[0]).toBe('from a');
    act(() => result.current[1]('written'));
    expect(localStorage.getItem('brivet-b')).toBe('"written"');
    expect(localStorage.getItem('brivet-a')).toBe('"from a"');
  });
});

it.each([
  [new Error('boom'), 'boom'],
  [new DOMException('quota', 'QuotaExceededError'), 'quota'],
  ['a native sentence.', 'a native sentence.'],
  [42, '42'],
])('errorMessage(%s)', (error, text) => {
  expect(errorMessage(error)).toBe(text);
});
