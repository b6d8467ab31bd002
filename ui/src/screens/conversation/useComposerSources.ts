import { useCallback, useMemo, useState } from 'react';
import { useScopeDirectorySettings } from '../../areas/behaviour/projects/channelFolders';
import { useDirectorySuggestions } from '../../areas/behaviour/projects/useDirectorySuggestions';
import type { ChatScope } from '../../areas/data/journal/records';
import { projectMentionOptions } from '../../areas/data/workspace/mentionTriggers';
import type { Conversation } from '../../areas/data/workspace/types';
import type { SuggestionSources } from './composer/suggestions';
import type { ProjectSummary } from './references';
import type { ShownWorkspace } from './viewModel';

/** What the composer suggests after "@", "#" and "!": members, channels, projects and folders. */
export function useComposerSources(
  scope: ChatScope,
  conversation: Conversation,
  snapshot: ShownWorkspace,
  projects: readonly ProjectSummary[],
) {
  const folders = useScopeDirectorySettings(scope);
  // Folders are listed once "!" is first typed in this conversation, then kept while it stays open.
  const [foldersWantedIn, setFoldersWantedIn] = useState<string>();
  const wantFolders = useCallback(() => setFoldersWantedIn(conversation.id), [conversation.id]);
  const folderSuggestions = useDirectorySuggestions(
    foldersWantedIn === conversation.id,
    conversation.kind === 'channel' ? folders.channels[conversation.id] : undefined,
    folders.remotes,
  );
  const { loading: foldersLoading, failed: foldersFailed } = folderSuggestions;
  const folderSearch = useMemo(
    () => ({ loading: foldersLoading, failed: foldersFailed }),
    [foldersLoading, foldersFailed],
  );
  const projectOptions = useMemo(() => projectMentionOptions(projects), [projects]);
  const sources = useMemo<SuggestionSources>(
    () => ({
      meId: snapshot.me.id,
      conversation,
      members: [snapshot.me, ...snapshot.participants, ...snapshot.brivets],
      channels: snapshot.conversations,
      projects: projectOptions,
      directories: folderSuggestions.directories,
    }),
    [snapshot, conversation, projectOptions, folderSuggestions.directories],
  );
  return { wantFolders, folderSearch, sources };
}
