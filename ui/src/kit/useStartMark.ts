import { useEffect } from 'react';

/** The shell shows a loaded workspace. */
export const SHELL_READY_MARK = 'brivet:shell-ready';
/** The first conversation shows its messages, or that it has none. */
export const CONVERSATION_SHOWN_MARK = 'brivet:conversation-shown';

/**
 * Leaves a performance mark the first time `reached` holds: how long start-up
 * takes to a usable window can then be read from outside (the start-up
 * benchmark does).
 */
export function useStartMark(mark: string, reached: boolean): void {
  useEffect(() => {
    if (reached && performance.getEntriesByName(mark).length === 0) performance.mark(mark);
  }, [mark, reached]);
}
