// Small checks shared by the save paths, which compare what they read before
// an await with what is stored after it.
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../data/workspace/types';

/** Equal as JSON text: the form in which records are stored and committed. */
export function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export function findBrivet(state: WorkspaceSnapshot, id: string): BrivetConfiguration | undefined {
  return state.brivets.find((brivet) => brivet.id === id);
}

/** A stop by the person: what it stops fails as "AbortError" with the stop sentence. */
export function throwIfAborted(signal: AbortSignal | undefined): void {
  if (!signal?.aborted) return;
  const error = new Error('Reply stopped.');
  error.name = 'AbortError';
  throw error;
}

const CHIEF_OF_STAFF_TITLE = 'chief of staff';

/** A role or title that only the appointed Chief of Staff may carry. */
export function claimsChiefOfStaff(roleId: unknown, title: unknown): boolean {
  return roleId === 'chief-of-staff' || (typeof title === 'string' && title.toLowerCase() === CHIEF_OF_STAFF_TITLE);
}
