import { useCallback, useEffect, useRef, useState } from 'react';
import { useStore } from '../useStore';
import { Loader, type LoadState } from './loader';

export type Loaded<T> = LoadState<T> & {
  /** Loads again, keeping the shown value meanwhile. */
  retry: () => void;
};

/**
 * Loads what a view shows. `key` stands for the load's inputs, compared as
 * JSON text: a different key loads afresh; `retry` loads again. Answers of a
 * load that was replaced, or of a view that went away, are dropped, and the
 * load's signal is aborted. The newest `load` function is the one called.
 */
export function useLoad<T>(key: unknown, load: (signal: AbortSignal) => Promise<T>): Loaded<T> {
  const [loader] = useState(() => new Loader<T>());
  const latest = useRef(load);
  useEffect(() => {
    latest.current = load;
  });
  const keyText = JSON.stringify(key) ?? '';
  const loadedKey = useRef<string | undefined>(undefined);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    const keepValue = loadedKey.current === keyText;
    loadedKey.current = keyText;
    void loader.load((signal) => latest.current(signal), keepValue);
    return () => loader.stop();
  }, [loader, keyText, attempt]);
  const state = useStore(loader.store, (current) => current);
  const retry = useCallback(() => setAttempt((count) => count + 1), []);
  return { ...state, retry };
}
