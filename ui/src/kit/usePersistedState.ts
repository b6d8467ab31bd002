import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { readStoredJson, writeStoredJson } from './storage';

type Initial<T> = T | (() => T);
type Update<T> = T | ((previous: T) => T);

/**
 * Component state that survives reloads. The stored value is read once, on
 * the first render; every accepted value is written under the current key.
 */
export function usePersistedState<T>(key: string, initial: Initial<T>): [T, (update: Update<T>) => void] {
  const [value, setState] = useState<T>(() => {
    const fallback = typeof initial === 'function' ? (initial as () => T)() : initial;
    return readStoredJson(key, fallback);
  });
  const keyRef = useRef(key);
  useLayoutEffect(() => {
    keyRef.current = key;
  });
  const setValue = useCallback((update: Update<T>) => {
    setState((previous) => {
      const next = typeof update === 'function' ? (update as (previous: T) => T)(previous) : update;
      writeStoredJson(keyRef.current, next);
      return next;
    });
  }, []);
  return [value, setValue];
}
