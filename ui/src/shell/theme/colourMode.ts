// The colour mode: light, dark, or whatever the desktop prefers. Kept as a
// plain word in local storage (not JSON), applied as a class and the
// colour scheme of the document element.

export const COLOUR_MODES = ['light', 'dark', 'system'] as const;
export type ColourMode = (typeof COLOUR_MODES)[number];

export const THEME_KEY = 'brivet-theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

/** The stored mode; anything else, or storage that cannot be read, is "system". */
export function readColourMode(): ColourMode {
  try {
    const stored = window.localStorage.getItem(THEME_KEY);
    return COLOUR_MODES.includes(stored as ColourMode) ? (stored as ColourMode) : 'system';
  } catch {
    return 'system';
  }
}

export function writeColourMode(mode: ColourMode): void {
  try {
    window.localStorage.setItem(THEME_KEY, mode);
  } catch {
    // The mode still applies for this page; it is just not remembered.
  }
}

export function isDarkMode(mode: ColourMode, systemPrefersDark: boolean): boolean {
  return mode === 'dark' || (mode === 'system' && systemPrefersDark);
}

/** Puts the mode on the document element: one of the classes "dark" and "light", and the colour scheme. */
export function applyColourMode(root: HTMLElement, mode: ColourMode, systemPrefersDark: boolean): void {
  const dark = isDarkMode(mode, systemPrefersDark);
  root.classList.toggle('dark', dark);
  root.classList.toggle('light', !dark);
  root.style.colorScheme = dark ? 'dark' : 'light';
}

function darkQuery(): MediaQueryList | undefined {
  return typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : undefined;
}

export function systemPrefersDark(): boolean {
  return darkQuery()?.matches ?? false;
}

/** Calls the listener whenever the desktop's preference changes; returns the function that stops it. */
export function onSystemPreferenceChange(listener: (prefersDark: boolean) => void): () => void {
  const query = darkQuery();
  if (!query) return () => {};
  const onChange = (event: MediaQueryListEvent) => listener(event.matches);
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}
