// JSON values in the webview's local storage. Unreadable values count as
// absent and write failures are silent: interface state is a convenience, and
// a full or disabled storage must never break the page.

function storage(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    // Some browsers throw on mere access when storage is disabled.
    return undefined;
  }
}

/** The parsed JSON under the key; the fallback when absent, unreadable or not JSON. */
export function readStoredJson<T>(key: string, fallback: T): T {
  try {
    const text = storage()?.getItem(key);
    if (text === null || text === undefined) return fallback;
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

/** Stores the JSON text of the value; undefined removes the key. Errors are ignored. */
export function writeStoredJson(key: string, value: unknown): void {
  tryWriteStoredJson(key, value);
}

/** As `writeStoredJson`, for a caller that tells the user when the value could not be kept. */
export function tryWriteStoredJson(key: string, value: unknown): boolean {
  try {
    const store = storage();
    if (!store) return false;
    if (value === undefined) store.removeItem(key);
    else store.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    // Quota exceeded or storage disabled: the value simply is not kept.
    return false;
  }
}
