// Performance marks when the native side answers the projects store and the
// folder listing, so how long the window takes to draw after an answer can
// be read from outside (the projects benchmark does). Each name keeps only
// its latest mark.

export const PROJECTS_LOADED_MARK = 'brivet:projects-loaded';
export const FOLDERS_ASKED_MARK = 'brivet:folders-asked';
export const FOLDERS_LISTED_MARK = 'brivet:folders-listed';

/** Marks the moment under `name`. */
export function markNow(name: string): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  performance.clearMarks(name);
  performance.mark(name);
}

/** The answer, marked under `name` once it has come, whether it holds a value or an error. */
export function markedAnswer<T>(name: string, answer: Promise<T>): Promise<T> {
  return answer.finally(() => markNow(name));
}
