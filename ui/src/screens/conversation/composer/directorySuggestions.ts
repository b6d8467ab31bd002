// Folder references offered for "!": which folders match what is typed, best
// first, and what choosing one inserts.
import type { DirectoryEntry } from '../../../areas/behaviour/projects/directorySuggestions';
import type { Suggestion } from './suggestion';

export type { DirectoryEntry };

const PER_ORIGIN = 30;
const NEEDS_QUOTING = /[\s"\\]/u;

function segments(path: string): string[] {
  return path.split('/').filter((segment) => segment !== '');
}

/** The typed query as matched against paths: without a leading "~/" or "./", lower-cased. */
export function directoryQuery(query: string): string {
  const lowered = query.toLocaleLowerCase();
  if (lowered === '~' || lowered === '.') return '';
  return lowered.startsWith('~/') || lowered.startsWith('./') ? lowered.slice(2) : lowered;
}

/** 0 best; undefined when the folder does not match. Characters in order score by how early they end. */
export function directoryScore(query: string, entry: Pick<DirectoryEntry, 'path' | 'prefix'>): number | undefined {
  const wanted = directoryQuery(query);
  const path = entry.path.toLocaleLowerCase();
  const last = segments(path).at(-1) ?? '';
  if (wanted === '' || last === wanted) return 0;
  if (last.startsWith(wanted)) return 1;
  if (path.includes(wanted) || `${entry.prefix.toLocaleLowerCase()}${path}`.includes(wanted)) return 2;
  let position = 0;
  for (const character of wanted) {
    const found = path.indexOf(character, position);
    if (found === -1) return undefined;
    position = found + 1;
  }
  return 3 + position / (path.length + 1);
}

/** What choosing the folder inserts after "!": quoted as JSON when a blank, quote or backslash would cut it. */
export function directoryValue(entry: Pick<DirectoryEntry, 'path' | 'prefix'>): string {
  const reference = `${entry.prefix}${entry.path}`;
  return NEEDS_QUOTING.test(reference) ? JSON.stringify(reference) : reference;
}

function ranked(query: string, entries: readonly DirectoryEntry[]): Suggestion[] {
  return entries
    .flatMap((entry) => {
      const score = directoryScore(query, entry);
      return score === undefined ? [] : [{ entry, score, depth: segments(entry.path).length }];
    })
    .sort((a, b) => a.score - b.score || a.depth - b.depth || a.entry.path.localeCompare(b.entry.path))
    .slice(0, PER_ORIGIN)
    .map(({ entry }) => ({
      id: `${entry.prefix}${entry.path}`,
      trigger: '!' as const,
      value: directoryValue(entry),
      label: entry.path,
      detail: entry.source,
      kind: 'directory' as const,
      inConversation: false,
    }));
}

/** Local folders first, then remote ones, each best first and at most 30. */
export function directoryOptions(query: string, entries: readonly DirectoryEntry[]): Suggestion[] {
  const seen = new Set<string>();
  const unique = entries.filter((entry) => {
    const key = `${entry.prefix}\u0000${entry.path}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  return [
    ...ranked(
      query,
      unique.filter((entry) => !entry.remote),
    ),
    ...ranked(
      query,
      unique.filter((entry) => entry.remote),
    ),
  ];
}
