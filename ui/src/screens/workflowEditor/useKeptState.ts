import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { readStoredJson, tryWriteStoredJson } from '../../kit/storage';

type Update<T> = T | ((previous: T) => T);

/**
 * State kept in local storage under a key, read on the first render. Unlike
 * the shell's persisted state, a refused write (a full storage) is reported
 * to `onRefused`, for values a person would miss after a reload.
 */
export function useKeptState<T>(
  key: string,
  initial: T,
  onRefused: () => void,
  isValid: (value: unknown) => value is T,
): [T, (update: Update<T>) => void] {
  const [value, setState] = useState<T>(() => {
    const stored = readStoredJson<unknown>(key, initial);
    return isValid(stored) ? stored : initial;
  });
  const latest = useRef(value);
  const refused = useRef(onRefused);
  useLayoutEffect(() => {
    refused.current = onRefused;
  });
  const setValue = useCallback(
    (update: Update<T>) => {
      const next = typeof update === 'function' ? (update as (previous: T) => T)(latest.current) : update;
      latest.current = next;
      setState(next);
      if (!tryWriteStoredJson(key, next)) refused.current();
    },
    [key],
  );
  return [value, setValue];
}
