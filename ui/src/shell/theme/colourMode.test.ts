import { renderHook, act } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyColourMode, readColourMode } from './colourMode';
import { useColourMode } from './useColourMode';

function fakeDarkPreference(initiallyDark: boolean) {
  const listeners = new Set<(event: { matches: boolean }) => void>();
  const query = {
    matches: initiallyDark,
    addEventListener: (_: string, listener: (event: { matches: boolean }) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (event: { matches: boolean }) => void) => listeners.delete(listener),
  };
  vi.stubGlobal('matchMedia', () => query);
  return {
    listeners,
    change(dark: boolean) {
      query.matches = dark;
      for (const listener of [...listeners]) listener({ matches: dark });
    },
  };
}

const root = document.documentElement;
const shown = () => [root.className, root.style.colorScheme];

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
  root.className = '';
});

describe('the colour mode', () => {
  it.each<[string | null, string]>([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['blue', 'system'],
    ['"dark"', 'system'],
    [null, 'system'],
  ])('a stored %j reads as %s', (stored, mode) => {
    if (stored !== null) localStorage.setItem('brivet-theme', stored);
    expect(readColourMode()).toBe(mode);
  });

  it.each<['light' | 'dark' | 'system', boolean, string[]]>([
    ['light', true, ['light', 'light']],
    ['dark', false, ['dark', 'dark']],
    ['system', true, ['dark', 'dark']],
    ['system', false, ['light', 'light']],
  ])('%s with a desktop that prefers dark: %s', (mode, prefersDark, expected) => {
    root.className = 'dark light other';
    applyColourMode(root, mode, prefersDark);
    expect(root.classList.contains('other')).toBe(true);
    root.classList.remove('other');
    expect(shown()).toEqual(expected);
  });

  it('follows the desktop while it is "system", stores the choice as a plain word, and stops following otherwise', () => {
    const preference = fakeDarkPreference(false);
    localStorage.setItem('brivet-theme', 'blue');
    const { result, unmount } = renderHook(() => useColourMode());
    expect(result.current[0]).toBe('system');
    expect(shown()).toEqual(['light', 'light']);
    act(() => preference.change(true));
    expect(shown()).toEqual(['dark', 'dark']);
    act(() => result.current[1]('light'));
    expect(localStorage.getItem('brivet-theme')).toBe('light');
    act(() => preference.change(false));
    act(() => preference.change(true));
    expect(shown()).toEqual(['light', 'light']);
    unmount();
    expect(preference.listeners.size).toBe(0);
  });
});
