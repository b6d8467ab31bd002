import { describe, expect, it } from 'vitest';
import { movedFallback, reliabilityChanges, timeoutMilliseconds, withFallback } from './reliability';

describe('the reliability section', () => {
  it.each([
    ['0', undefined],
    ['181', undefined],
    ['', undefined],
    ['ten', undefined],
    ['1', 1000],
    ['2.5', 2500],
    ['180', 180_000],
    ['0.0015e3', 1500],
  ])('reads %j seconds as %j milliseconds', (text, milliseconds) => {
    expect(timeoutMilliseconds(text)).toBe(milliseconds);
  });

  it('saves nothing while the timeout is invalid, and the three settings together otherwise', () => {
    const draft = { fallbackModels: ['b'], timeout: '0', errorStrategy: 'self-first' };
    expect(reliabilityChanges(draft)).toBeUndefined();
    expect(reliabilityChanges({ ...draft, timeout: '30' })).toEqual({
      fallbackModels: ['b'],
      modelTimeoutMs: 30_000,
      errorStrategy: 'self-first',
    });
  });

  it('adds a fallback once, never the soul, and at most eight', () => {
    expect(withFallback(['a'], 'soul', 'soul')).toEqual(['a']);
    expect(withFallback(['a'], ' a ', 'soul')).toEqual(['a']);
    expect(withFallback(['a'], 'b', 'soul')).toEqual(['a', 'b']);
    const eight = ['1', '2', '3', '4', '5', '6', '7', '8'];
    expect(withFallback(eight, '9', 'soul')).toEqual(eight);
  });

  it('moves a fallback within the list only', () => {
    expect(movedFallback(['a', 'b', 'c'], 2, -1)).toEqual(['a', 'c', 'b']);
    expect(movedFallback(['a', 'b'], 0, -1)).toEqual(['a', 'b']);
    expect(movedFallback(['a', 'b'], 1, 1)).toEqual(['a', 'b']);
  });
});
