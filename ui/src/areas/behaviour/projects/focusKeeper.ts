import { useCallback, useEffect, useRef } from 'react';

// A control disabled while the store is busy, or taken away by the change it
// asked for, drops the focus to the page, and a keyboard user starts again
// from the top. These put it back where the change was asked for.

/** Where focus goes when the control that asked is gone or disabled: an element's id, or a way to find one. */
export type FocusFallback = string | (() => Element | null);

const usable = (element: Element | null | undefined): element is HTMLElement =>
  element instanceof HTMLElement && element !== document.body && element.isConnected && !element.matches(':disabled');

const resolve = (fallback: FocusFallback | undefined): Element | null =>
  typeof fallback === 'function' ? fallback() : fallback ? document.getElementById(fallback) : null;

// How long a control given the focus back is watched: what follows a change
// (the store loading again) may disable it once more.
const WATCH_MS = 1500;

/**
 * After a change: focus returns to `had` when it can take it again, else to
 * the fallback. Focus that moved elsewhere meanwhile stays where it went.
 */
export function restoreFocus(had: Element | null, fallback?: FocusFallback): void {
  // A disabled control that kept the focus (engines differ) counts as lost.
  const now = document.activeElement;
  const lost = !now || now === document.body || now.matches(':disabled');
  if (!lost && now !== had) return;
  const target = usable(had) ? had : resolve(fallback);
  if (!usable(target)) return;
  if (target !== now) target.focus();
  if (target !== had || fallback === undefined) return;
  const dropped = () => {
    if (target.matches(':disabled')) requestAnimationFrame(() => restoreFocus(null, fallback));
  };
  target.addEventListener('focusout', dropped, { once: true });
  setTimeout(() => target.removeEventListener('focusout', dropped), WATCH_MS);
}

/** Runs a change of the store, then, once the window has drawn its outcome, restores the focus. */
export async function keepingFocus<T>(run: () => Promise<T>, fallback?: FocusFallback): Promise<T> {
  const had = document.activeElement;
  try {
    return await run();
  } finally {
    requestAnimationFrame(() => restoreFocus(had, fallback));
  }
}

/**
 * Moves the focus to an element by id once the next render is on the page:
 * for a control that replaces the one holding the focus (a form that
 * closes, a question that opens), which exists only after that render.
 */
export function useFocusAfterRender(): (id: string) => void {
  const next = useRef<string>(undefined);
  useEffect(() => {
    if (next.current === undefined) return;
    document.getElementById(next.current)?.focus();
    next.current = undefined;
  });
  return useCallback((id: string) => {
    next.current = id;
  }, []);
}
