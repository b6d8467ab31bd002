const listeners = new Set<() => void>();

/** Calls the listener after every successful settings save of a Brivet; returns the function that stops it. */
export function subscribeBrivetSettings(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Called by the save paths once a Brivet's settings are committed. */
export function notifyBrivetSettingsSaved(): void {
  for (const listener of [...listeners]) listener();
}
