import { describe, expect, it } from 'vitest';
import {
  limitSidebarWidth,
  shellGridColumns,
  shownSidebarWidth,
  storedSidebarWidth,
  widthForKey,
  widthFromPointer,
} from './sidebarWidth';

describe('the sidebar’s width', () => {
  it.each<[unknown, number]>([
    [352, 352],
    [1000, 1000],
    ['wide', 352],
    [null, 352],
    [Number.NaN, 352],
    [{ width: 300 }, 352],
  ])('a stored %j counts as %i', (stored, width) => {
    expect(storedSidebarWidth(stored)).toBe(width);
  });

  it.each<[number, number, number]>([
    [1000, 1200, 802],
    [1000, 600, 240],
    [300, 1200, 300],
    [100, 1200, 240],
  ])('a stored %i shows as %i wide in a window %i wide', (stored, windowWidth, shown) => {
    expect(shownSidebarWidth(stored, windowWidth)).toBe(shown);
  });

  it('writes the same limit into the grid, so the window applies it as it is resized', () => {
    expect(shellGridColumns(1000)).toBe(
      '72px clamp(240px, 1000px, max(240px, calc(100vw - 398px))) 6px minmax(0, 1fr)',
    );
  });

  it.each<[number, number, number]>([
    [984, 1200, 600],
    [1000, 800, 402],
    [200, 1200, 240],
    [500, 500, 240],
    [300.4, 1200, 300],
  ])('a new width of %i in a window %i wide is kept as %i', (requested, windowWidth, kept) => {
    expect(limitSidebarWidth(requested, windowWidth)).toBe(kept);
  });

  it('takes a stored 1000 to at most 600 with the first key press', () => {
    const shown = shownSidebarWidth(1000, 1200);
    expect(limitSidebarWidth(widthForKey('ArrowLeft', shown) as number, 1200)).toBe(600);
  });

  it.each<[string, number | undefined]>([
    ['ArrowLeft', 334],
    ['ArrowRight', 366],
    ['Home', 240],
    ['End', 600],
    ['ArrowUp', undefined],
    ['PageDown', undefined],
  ])('%s on the resizer asks for %s', (key, width) => {
    expect(widthForKey(key, 350)).toBe(width);
  });

  it('follows the pointer from the sidebar’s left edge, less where the resizer was grabbed', () => {
    expect(widthFromPointer(500, 10, 2)).toBe(416);
  });
});
