// The directory settings of every workspace scope, in one local-storage
// record: the folder chosen for each channel and the SSH folders offered as
// suggestions.
import type { ChatScope } from '../../data/journal/records';
import type { RemoteDirectoryRoot } from './sshFolders';

export const DIRECTORY_SETTINGS_KEY = 'brivet.directory-settings.v1';

export interface ScopeDirectorySettings {
  channels: Record<string, string>;
  remotes: RemoteDirectoryRoot[];
}

export type DirectorySettings = Record<string, ScopeDirectorySettings>;

/** The record's key for a scope: the scope's JSON text, its keys in the scope's own order. */
export function directorySettingsScopeKey(scope: ChatScope): string {
  return JSON.stringify({ workspaceId: scope.workspaceId, userId: scope.userId, apiOrigin: scope.apiOrigin });
}

function isRoot(value: unknown): value is RemoteDirectoryRoot {
  const root = value as Partial<RemoteDirectoryRoot> | null;
  return typeof root === 'object' && root !== null && typeof root.host === 'string' && typeof root.root === 'string';
}

function isChannelMap(value: unknown): value is Record<string, string> {
  return (
    typeof value === 'object' &&
    value !== null &&
    !Array.isArray(value) &&
    Object.values(value).every((folder) => typeof folder === 'string')
  );
}

/** A scope's settings; a scope without an entry, or with a damaged one, has none. */
export function readScopeDirectorySettings(settings: unknown, scope: ChatScope): ScopeDirectorySettings {
  const all = typeof settings === 'object' && settings !== null ? (settings as Record<string, unknown>) : {};
  const entry = all[directorySettingsScopeKey(scope)] as Partial<ScopeDirectorySettings> | undefined;
  return {
    channels: isChannelMap(entry?.channels) ? { ...entry.channels } : {},
    remotes: Array.isArray(entry?.remotes) ? entry.remotes.filter(isRoot) : [],
  };
}

/** The whole record with one scope's SSH folders replaced; other scopes stay as they were. */
export function withRemoteFolders(
  settings: unknown,
  scope: ChatScope,
  remotes: readonly RemoteDirectoryRoot[],
): DirectorySettings {
  const all =
    typeof settings === 'object' && settings !== null && !Array.isArray(settings)
      ? (settings as DirectorySettings)
      : {};
  const current = readScopeDirectorySettings(all, scope);
  return { ...all, [directorySettingsScopeKey(scope)]: { ...current, remotes: [...remotes] } };
}
