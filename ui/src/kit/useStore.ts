import { useCallback, useRef, useSyncExternalStore } from 'react';
import type { Store } from './store';

/**
 * The selected part of a store; the component renders again only when that
 * part changes. A selector may build a new object or list on each call when
 * it is given `isEqual`: an equal result then keeps the earlier one.
 */
export function useStore<T, S>(store: Store<T>, selector: (state: T) => S, isEqual?: (a: S, b: S) => boolean): S {
  const cache = useRef<{ state: T; selector: (state: T) => S; selected: S } | null>(null);
  const getSelected = useCallback(() => {
    const state = store.getState();
    const cached = cache.current;
    if (cached && cached.state === state && cached.selector === selector) return cached.selected;
    let selected = selector(state);
    if (cached && isEqual?.(cached.selected, selected)) selected = cached.selected;
    cache.current = { state, selector, selected };
    return selected;
  }, [store, selector, isEqual]);
  return useSyncExternalStore(store.subscribe, getSelected, getSelected);
}
