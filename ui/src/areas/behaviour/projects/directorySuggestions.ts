// The folder suggestions of a channel: its local folder (or the home folder)
// and its SSH folders, listed in parallel and merged local first.
import type { RemoteDirectoryRoot } from './sshFolders';

/** A folder found under the channel folder, the home folder or an SSH root. */
export interface DirectoryEntry {
  path: string;
  /** "./" (channel folder), "~/" (home) or "<host>:<root>/". */
  prefix: string;
  /** "Channel folder", "Home folder" or the SSH host. */
  source: string;
  remote: boolean;
}

export type DirectorySuggestion = DirectoryEntry;

export interface DirectoryListing {
  list: (args: { cwd?: string | null; remote?: RemoteDirectoryRoot | null }) => Promise<string[]>;
}

export interface DirectoryParts {
  local: { suggestions: DirectorySuggestion[]; failed: boolean } | undefined;
  remote: { suggestions: DirectorySuggestion[]; failed: boolean } | undefined;
}

/** The key a listing is requested under; empty when nothing is to be listed. */
export function directoryRequestKey(
  enabled: boolean,
  desktop: boolean,
  channelDirectory: string | undefined,
  remoteDirectories: readonly RemoteDirectoryRoot[],
): string {
  return enabled && desktop ? JSON.stringify([channelDirectory ?? null, remoteDirectories]) : '';
}

export function remotePrefix(root: RemoteDirectoryRoot): string {
  return `${root.host}:${root.root.replace(/\/+$/u, '')}/`;
}

/** Lists the local folder and every SSH folder at once; `onPart` hears each part as it settles. */
export function listDirectoryParts(
  listing: DirectoryListing,
  channelDirectory: string | undefined,
  remoteDirectories: readonly RemoteDirectoryRoot[],
  onPart: (part: keyof DirectoryParts, value: { suggestions: DirectorySuggestion[]; failed: boolean }) => void,
): void {
  const [prefix, source] = channelDirectory ? ['./', 'Channel folder'] : ['~/', 'Home folder'];
  listing.list({ cwd: channelDirectory ?? null }).then(
    (paths) =>
      onPart('local', { suggestions: paths.map((path) => ({ path, prefix, source, remote: false })), failed: false }),
    () => onPart('local', { suggestions: [], failed: true }),
  );
  void Promise.allSettled(remoteDirectories.map((root) => listing.list({ remote: root }))).then((results) => {
    const suggestions = results.flatMap((result, index) => {
      if (result.status === 'rejected') return [];
      const root = remoteDirectories[index]!;
      return result.value.map((path) => ({ path, prefix: remotePrefix(root), source: root.host, remote: true }));
    });
    onPart('remote', { suggestions, failed: results.some((result) => result.status === 'rejected') });
  });
}

/** Local suggestions, then the remote ones once the local part is in; a repeated reference keeps its first place and its later fields. */
export function mergedDirectories(parts: DirectoryParts): {
  directories: DirectorySuggestion[];
  loading: boolean;
  failed: boolean;
} {
  const ordered = [...(parts.local?.suggestions ?? []), ...(parts.local ? (parts.remote?.suggestions ?? []) : [])];
  const byReference = new Map<string, DirectorySuggestion>();
  for (const suggestion of ordered) byReference.set(suggestion.prefix + suggestion.path, suggestion);
  return {
    directories: [...byReference.values()],
    loading: parts.local === undefined || parts.remote === undefined,
    failed: Boolean(parts.local?.failed || parts.remote?.failed),
  };
}
