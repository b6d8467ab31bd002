import { useEffect } from 'react';

export const SHELL_READY_MARK = 'brivet:shell-ready';

/**
 * Leaves a performance mark the first time the shell shows a loaded
 * workspace: how long start-up takes to a usable window can then be read
 * from outside (the start-up benchmark does).
 */
export function useReadyMark(ready: boolean): void {
  useEffect(() => {
    if (ready && performance.getEntriesByName(SHELL_READY_MARK).length === 0) performance.mark(SHELL_READY_MARK);
  }, [ready]);
}
