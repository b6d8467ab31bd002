// The directory settings as a live store, so the channel menu's choice and
// the settings page's SSH folders reach the composer's suggestions at once.
import { useEffect, useMemo } from 'react';
import type { ChatScope } from '../../data/journal/records';
import { readStoredJson, writeStoredJson } from '../../../kit/storage';
import { createStore } from '../../../kit/store';
import { useStore } from '../../../kit/useStore';
import {
  DIRECTORY_SETTINGS_KEY,
  directorySettingsScopeKey,
  readScopeDirectorySettings,
  type DirectorySettings,
  type ScopeDirectorySettings,
} from './directorySettings';

const settings = createStore<DirectorySettings>(readStoredJson<DirectorySettings>(DIRECTORY_SETTINGS_KEY, {}));

/**
 * Reads the stored record again (the settings page writes it directly). A
 * record as it was keeps the value its readers hold: each header and composer
 * reads it as it mounts, and a fresh copy drew the conversation's header again
 * before the window's first paint.
 */
export function refreshDirectorySettings(): void {
  const stored = readStoredJson<DirectorySettings>(DIRECTORY_SETTINGS_KEY, {});
  if (JSON.stringify(stored) !== JSON.stringify(settings.getState())) settings.setState(stored);
}

/** Sets a channel's folder; none goes back to the home folder. */
export function setChannelFolder(scope: ChatScope, conversationId: string, folder: string | undefined): void {
  const all = readStoredJson<DirectorySettings>(DIRECTORY_SETTINGS_KEY, {});
  const current = readScopeDirectorySettings(all, scope);
  const channels = { ...current.channels };
  if (folder === undefined) delete channels[conversationId];
  else channels[conversationId] = folder;
  const next = { ...all, [directorySettingsScopeKey(scope)]: { ...current, channels } };
  writeStoredJson(DIRECTORY_SETTINGS_KEY, next);
  settings.setState(next);
}

export function useScopeDirectorySettings(scope: ChatScope): ScopeDirectorySettings {
  const all = useStore(settings, (value) => value);
  useEffect(refreshDirectorySettings, []);
  return useMemo(() => readScopeDirectorySettings(all, scope), [all, scope]);
}
