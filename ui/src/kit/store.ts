// A value that views read through selectors and follow through one
// subscription: the shape of every interface-wide store (the workspace, the
// view and route, the registered actions). React reads it with `useStore`.

export interface Store<T> {
  getState: () => T;
  /** Replaces the value; listeners hear of it only when it is a different value. */
  setState: (update: T | ((current: T) => T)) => void;
  /** Calls the listener after every change; returns the function that stops it. */
  subscribe: (listener: () => void) => () => void;
}

export function createStore<T>(initial: T): Store<T> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    setState(update) {
      const next = typeof update === 'function' ? (update as (current: T) => T)(state) : update;
      if (Object.is(next, state)) return;
      state = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * Calls the listener each time the selected part of the store changes, as
 * `Object.is` judges it; returns the function that stops it.
 */
export function watchStore<T, S>(
  store: Store<T>,
  select: (state: T) => S,
  listener: (selected: S) => void,
): () => void {
  let last = select(store.getState());
  return store.subscribe(() => {
    const next = select(store.getState());
    if (Object.is(next, last)) return;
    last = next;
    listener(next);
  });
}
