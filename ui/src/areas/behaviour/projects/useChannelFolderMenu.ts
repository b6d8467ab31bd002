// The channel menu's folder items: choose the channel's folder through the
// native chooser, or go back to the home folder.
import { useMemo } from 'react';
import { hostBackend } from '../../../native/backend';
import { errorMessage } from '../../../kit/errorMessage';
import { chatScope } from '../../data/workspace/scope';
import type { Conversation } from '../../data/workspace/types';
import { setChannelFolder, useScopeDirectorySettings } from './channelFolders';
import { pickChannelDirectory } from './useDirectorySuggestions';

// The folder is chosen through the desktop app's chooser; the browser preview offers no folder items.
const folderChooser = hostBackend<(() => Promise<string | null>) | undefined>({
  desktop: pickChannelDirectory,
  preview: undefined,
});

export function useChannelFolderMenu(
  owner: { workspace: { id: string }; me: { id: string } } | undefined,
  conversation: Conversation,
  showError: (message: string) => void,
) {
  const workspaceId = owner?.workspace.id ?? '';
  const userId = owner?.me.id ?? '';
  const scope = useMemo(() => chatScope({ workspace: { id: workspaceId }, me: { id: userId } }), [workspaceId, userId]);
  const current = useScopeDirectorySettings(scope).channels[conversation.id];
  const choose = folderChooser();
  if (!owner || conversation.kind !== 'channel' || !choose) return undefined;
  return {
    current,
    choose: () => {
      choose().then(
        (picked) => {
          if (picked !== null) setChannelFolder(scope, conversation.id, picked);
        },
        (error: unknown) => showError(errorMessage(error)),
      );
    },
    useHome: () => setChannelFolder(scope, conversation.id, undefined),
  };
}
