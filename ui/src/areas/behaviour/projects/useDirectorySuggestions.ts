import { useEffect, useMemo, useState } from 'react';
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import { FOLDERS_ASKED_MARK, FOLDERS_LISTED_MARK, markedAnswer, markNow } from './answerMarks';
import {
  directoryRequestKey,
  listDirectoryParts,
  mergedDirectories,
  type DirectoryListing,
  type DirectoryParts,
} from './directorySuggestions';
import type { RemoteDirectoryRoot } from './sshFolders';

const NATIVE_LISTING: DirectoryListing = {
  list: (args) => {
    markNow(FOLDERS_ASKED_MARK);
    return markedAnswer(FOLDERS_LISTED_MARK, invoke('list_directory_references', args));
  },
};

// Folders are listed by the desktop app; the browser preview suggests none.
const folderListing = hostBackend<DirectoryListing | undefined>({ desktop: NATIVE_LISTING, preview: undefined });

/** Asks the native folder chooser for a channel folder; null when it was cancelled. */
export function pickChannelDirectory(): Promise<string | null> {
  return invoke('pick_channel_directory');
}

/** The channel's folder suggestions for "!", kept per request key; late answers of an older key are dropped. */
export function useDirectorySuggestions(
  enabled: boolean,
  channelDirectory: string | undefined,
  remoteDirectories: readonly RemoteDirectoryRoot[],
) {
  const listing = folderListing();
  const key = directoryRequestKey(enabled, listing !== undefined, channelDirectory, remoteDirectories);
  const [held, setHeld] = useState<{ key: string; parts: DirectoryParts }>({
    key: '',
    parts: { local: undefined, remote: undefined },
  });
  useEffect(() => {
    if (key === '') return;
    let live = true;
    const [directory, remotes] = JSON.parse(key) as [string | null, RemoteDirectoryRoot[]];
    if (!listing) return;
    listDirectoryParts(listing, directory ?? undefined, remotes, (part, value) => {
      if (!live) return;
      setHeld((current) => {
        const parts = current.key === key ? current.parts : { local: undefined, remote: undefined };
        return { key, parts: { ...parts, [part]: value } };
      });
    });
    return () => {
      live = false;
    };
  }, [key, listing]);
  return useMemo(() => {
    if (key === '') return { directories: [], loading: false, failed: false };
    return mergedDirectories(held.key === key ? held.parts : { local: undefined, remote: undefined });
  }, [key, held]);
}
