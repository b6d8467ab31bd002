import { useSyncExternalStore } from 'react';

function subscribe(onChange: () => void): () => void {
  window.addEventListener('resize', onChange);
  return () => window.removeEventListener('resize', onChange);
}

const innerWidth = () => window.innerWidth;

/** The window's inner width, followed as the window is resized. */
export function useWindowWidth(): number {
  return useSyncExternalStore(subscribe, innerWidth, innerWidth);
}
