import { Button, Textarea } from '@heroui/react';
import { useState } from 'react';
import type { ChatScope } from '../../../areas/data/journal/records';
import {
  DIRECTORY_SETTINGS_KEY,
  readScopeDirectorySettings,
  withRemoteFolders,
  type DirectorySettings,
} from '../../../areas/behaviour/projects/directorySettings';
import { formatSshFolders, parseSshFolders } from '../../../areas/behaviour/projects/sshFolders';
import { errorMessage } from '../../../kit/errorMessage';
import { useShellOperations } from '../../ShellContext';
import { usePersistedState } from '../../../kit/usePersistedState';
import { SettingsSection } from './SettingsSection';

export interface RemoteDirectorySettingsProps {
  scope: ChatScope;
}

/** The SSH folders whose sub-folders are suggested wherever a directory is asked for. */
export function RemoteDirectorySettings({ scope }: RemoteDirectorySettingsProps) {
  const shell = useShellOperations();
  const [settings, setSettings] = usePersistedState<DirectorySettings>(DIRECTORY_SETTINGS_KEY, {});
  const [text, setText] = useState(() => formatSshFolders(readScopeDirectorySettings(settings, scope).remotes));
  const [saved, setSaved] = useState(false);

  const save = () => {
    try {
      const remotes = parseSshFolders(text);
      setSettings((current) => withRemoteFolders(current, scope, remotes));
      setText(formatSshFolders(remotes));
      setSaved(true);
    } catch (error) {
      setSaved(false);
      shell.showError(errorMessage(error));
    }
  };

  return (
    <SettingsSection
      id="settings-remote-directories"
      title="Remote directory suggestions"
      description="Enter SSH aliases and folders, one per line. The host must already be trusted and support sign-in without a prompt."
    >
      <Textarea
        label="SSH folders"
        labelPlacement="outside"
        placeholder="dev:~/work"
        minRows={3}
        value={text}
        onValueChange={(value) => {
          setText(value);
          setSaved(false);
        }}
        classNames={{ input: 'font-mono text-sm' }}
      />
      <div className="mt-3 flex items-center gap-3">
        <Button size="sm" variant="flat" onPress={save}>
          Save SSH folders
        </Button>
        {saved && (
          <span role="status" className="text-sm text-success-600 dark:text-success-400">
            Saved
          </span>
        )}
      </div>
    </SettingsSection>
  );
}
