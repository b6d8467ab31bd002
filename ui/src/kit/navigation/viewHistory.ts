// Back and forward through the views the person visited: entries are view
// states written as JSON text, with a cursor on the current one.
import type { ViewState } from './viewState';

export interface ViewHistory {
  entries: readonly string[];
  /** The current entry; -1 while nothing is recorded. */
  cursor: number;
}

export type StepDirection = 'back' | 'forward';

export const MAX_HISTORY = 100;

export const EMPTY_HISTORY: ViewHistory = { entries: [], cursor: -1 };

/**
 * The history after visiting a state: a state other than the current entry
 * drops the entries after the cursor and becomes the newest; only the last
 * hundred are kept.
 */
export function recordView(history: ViewHistory, state: ViewState): ViewHistory {
  const entry = JSON.stringify(state);
  if (history.entries[history.cursor] === entry) return history;
  const entries = [...history.entries.slice(0, history.cursor + 1), entry].slice(-MAX_HISTORY);
  return { entries, cursor: entries.length - 1 };
}

export function canStep(history: ViewHistory, direction: StepDirection): boolean {
  return direction === 'back' ? history.cursor > 0 : history.cursor < history.entries.length - 1;
}

/** The history with its cursor moved, and the state to show; nothing when that step is not possible. */
export function stepView(
  history: ViewHistory,
  direction: StepDirection,
): { history: ViewHistory; state: ViewState } | undefined {
  if (!canStep(history, direction)) return undefined;
  const cursor = history.cursor + (direction === 'back' ? -1 : 1);
  return { history: { ...history, cursor }, state: JSON.parse(history.entries[cursor] as string) as ViewState };
}
