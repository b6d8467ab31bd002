import { useEffect, useRef, useState } from 'react';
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
export function useAutosave<T>({ value, savedValue, enabled = true, delayMs = 500, save }: AutosaveOptions<T>): Autosave {
  const controllerRef = useRef<AutosaveController<T> | null>(null);
  if (controllerRef.current === null) controllerRef.current = new AutosaveController<T>();
  const controller = controllerRef.current;
  // The controller always calls the newest save function the component gave.
  const saveRef = useRef(save);
  saveRef.current = save;
  const [status, setStatus] = useState<AutosaveStatus>(() => controller.snapshot());

  useEffect(() => {
    const unsubscribe = controller.subscribe(setStatus);
    setStatus(controller.snapshot());
    return () => {
      unsubscribe();
      controller.detach();
    };
  }, [controller]);

  const valueKey = JSON.stringify(value);
  const savedKey = JSON.stringify(savedValue);
  useEffect(() => {
    controller.update(value, savedValue, enabled, (next) => saveRef.current(next), delayMs);
    // The JSON texts stand for the values: a new object with the same content is no change.
  }, [controller, valueKey, savedKey, enabled, delayMs]);

  return { ...status, retry: () => controller.retry(), flush: () => controller.drain() };
}
