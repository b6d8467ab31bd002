import { useEffect } from 'react';
import { warmViews } from './views/viewTable';

// The warm-up waits this long after the workspace first shows, so it does not compete with the first screen.
const WARM_AFTER_MS = 1_000;

/** Once the workspace shows, readies the views that are slow to open the first time. */
export function useViewWarmup(ready: boolean): void {
  useEffect(() => {
    if (!ready) return;
    const timer = setTimeout(() => void warmViews(), WARM_AFTER_MS);
    return () => clearTimeout(timer);
  }, [ready]);
}
