import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { AutosaveController, type AutosaveStatus } from './autosave';

export interface AutosaveOptions<T> {
  value: T;
  savedValue: unknown;
  enabled?: boolean;
  delayMs?: number;
  save: (value: T) => Promise<unknown>;
}

export interface Autosave extends AutosaveStatus {
  retry(): Promise<void>;
  /** Saves what is pending now; resolves false when a save failed. */
  flush(): Promise<boolean>;
}

/** Saves an edited value by itself, 500 ms after the last change by default. */
export function useAutosave<T>({
  value,
  savedValue,
  enabled = true,
  delayMs = 500,
  save,
}: AutosaveOptions<T>): Autosave {
  const [controller] = useState(() => new AutosaveController<T>());
  // The controller always calls the newest save function the component gave.
  const saveRef = useRef(save);
  useLayoutEffect(() => {
    saveRef.current = save;
  });
  const subscribe = useCallback((onChange: () => void) => controller.subscribe(onChange), [controller]);
  const status = useSyncExternalStore(subscribe, () => controller.snapshot());
  // Going away saves a pending edit at once.
  useEffect(() => () => controller.detach(), [controller]);

  const valueKey = JSON.stringify(value);
  const savedKey = JSON.stringify(savedValue);
  useEffect(() => {
    controller.update(value, savedValue, enabled, (next) => saveRef.current(next), delayMs);
    // The JSON texts stand for the values: a new object with the same content is no change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [controller, valueKey, savedKey, enabled, delayMs]);

  return { ...status, retry: () => controller.retry(), flush: () => controller.drain() };
}
