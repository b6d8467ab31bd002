// A state that changes many times a frame (a session's receipts, a reply's
// steps) is drawn once a frame: the view reads a copy taken when the page is
// about to paint, never one per change.

export interface StateSource<T> {
  snapshot: () => T;
  subscribe: (listener: () => void) => () => void;
}

/** Runs a callback soon, once; the returned function cancels it. */
export type FrameScheduler = (callback: () => void) => () => void;

/** A hidden window paints no frames: the state still arrives, later. */
const HIDDEN_WINDOW_MS = 100;

/** The next animation frame, or a short timer where the page paints none. */
export const nextFrame: FrameScheduler = (callback) => {
  if (typeof requestAnimationFrame !== 'function') {
    const timer = setTimeout(callback, 0);
    return () => clearTimeout(timer);
  }
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    callback();
  };
  const frame = requestAnimationFrame(once);
  const timer = setTimeout(once, HIDDEN_WINDOW_MS);
  return () => {
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
};

/** `source` as its listeners see it: every change of a frame told once, at that frame. */
export function perFrame<T>(source: StateSource<T>, schedule: FrameScheduler = nextFrame): StateSource<T> {
  let shown = source.snapshot();
  const listeners = new Set<() => void>();
  let pending: (() => void) | undefined;
  let stopFollowing: (() => void) | undefined;

  const show = () => {
    pending = undefined;
    const next = source.snapshot();
    if (next === shown) return;
    shown = next;
    for (const listener of [...listeners]) listener();
  };
  const changed = () => {
    pending ??= schedule(show);
  };

  return {
    // Until someone listens there is nothing to hold back.
    snapshot: () => (listeners.size === 0 ? (shown = source.snapshot()) : shown),
    subscribe: (listener) => {
      listeners.add(listener);
      if (!stopFollowing) {
        stopFollowing = source.subscribe(changed);
        if (source.snapshot() !== shown) changed();
      }
      return () => {
        listeners.delete(listener);
        if (listeners.size > 0) return;
        stopFollowing?.();
        stopFollowing = undefined;
        pending?.();
        pending = undefined;
      };
    },
  };
}
