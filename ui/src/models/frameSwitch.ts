// A hosted provider switched on or off as a whole ("frame" to the person).
// The switch is off only when its stored text is exactly "false", so a new
// device has both providers on.
import { useSyncExternalStore } from 'react';

export interface FrameSwitch {
  installed: () => boolean;
  setInstalled: (on: boolean) => void;
  subscribe: (listener: () => void) => () => void;
  useInstalled: () => boolean;
}

function storedText(key: string): string | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function frameSwitch(key: string): FrameSwitch {
  const listeners = new Set<() => void>();
  const installed = () => storedText(key) !== 'false';
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  };
  return {
    installed,
    setInstalled(on) {
      try {
        window.localStorage.setItem(key, on ? 'true' : 'false');
      } catch {
        // The switch then keeps its stored value; subscribers read it again anyway.
      }
      for (const listener of [...listeners]) listener();
    },
    subscribe,
    useInstalled: () => useSyncExternalStore(subscribe, installed, installed),
  };
}
