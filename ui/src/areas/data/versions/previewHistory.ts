// The browser preview's stand-in for the version store: a local list of a
// Brivet's saved configurations, newest first. Never pruned here.
import type { ChatScope } from '../journal/records';
import type { BrivetConfiguration } from '../../../native/records/workspace';

export interface PreviewEntry {
  brivet: BrivetConfiguration;
  commit: string;
  timestamp: number;
  message: string;
}

const UNREADABLE = 'Brivet history could not be read. Existing data has been preserved.';

export function brivetKey(scope: ChatScope, brivetId: string): string {
  return JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, brivetId]);
}

function historyKey(scope: ChatScope, brivetId: string): string {
  return `brivet.versions.preview.v1:${brivetKey(scope, brivetId)}`;
}

function isEntryOf(value: unknown, brivetId: string): value is PreviewEntry {
  if (typeof value !== 'object' || value === null) return false;
  const entry = value as Partial<PreviewEntry>;
  return (
    typeof entry.commit === 'string' &&
    entry.commit !== '' &&
    typeof entry.brivet === 'object' &&
    entry.brivet !== null &&
    entry.brivet.id === brivetId
  );
}

export function readPreviewHistory(scope: ChatScope, brivetId: string): PreviewEntry[] {
  const text = window.localStorage.getItem(historyKey(scope, brivetId));
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error(UNREADABLE);
  }
  if (!Array.isArray(value) || !value.every((entry) => isEntryOf(entry, brivetId))) throw new Error(UNREADABLE);
  return value;
}

/** Storage errors (a full storage) reach the caller. */
export function writePreviewHistory(scope: ChatScope, brivetId: string, entries: readonly PreviewEntry[]): void {
  window.localStorage.setItem(historyKey(scope, brivetId), JSON.stringify(entries));
}

/** "1.0.0" for the oldest entry, counting up to the newest. */
export function previewVersionLabel(entries: readonly PreviewEntry[], index: number): string {
  return `1.0.${entries.length - 1 - index}`;
}
