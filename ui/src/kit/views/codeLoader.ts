/** Code loaded once, on first use or ahead of it, and tried again after a failure. */
export interface CodeLoader<T> {
  /** The loaded value, once it has arrived. */
  current: () => T | undefined;
  /** Starts the load, or joins the one under way. */
  start: () => Promise<T>;
}

export function codeLoader<T>(load: () => Promise<T>): CodeLoader<T> {
  let loaded: T | undefined;
  let loading: Promise<T> | undefined;
  return {
    current: () => loaded,
    start: () =>
      (loading ??= load().then(
        (value) => (loaded = value),
        (error: unknown) => {
          // The next use tries again.
          loading = undefined;
          throw error;
        },
      )),
  };
}
