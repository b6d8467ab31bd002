import { Button, Chip } from '@heroui/react';
import { LuRefreshCw } from 'react-icons/lu';
import { useWorkspace } from '../../../areas/data/workspace/useWorkspace';
import { useShellOperations } from '../../ShellContext';
import { SettingsSection } from './SettingsSection';

export function WorkspaceSettings() {
  const shell = useShellOperations();
  const name = useWorkspace((state) => state.snapshot?.workspace.name);
  const loading = useWorkspace((state) => state.status === 'loading');
  return (
    <SettingsSection id="settings-workspace" title="Workspace">
      <div className="flex flex-wrap items-center gap-3">
        <span className="text-sm font-medium text-foreground">{name || 'Brivet'}</span>
        <Chip size="sm" variant="dot" color="success">
          Local workspace
        </Chip>
        <Button
          size="sm"
          variant="flat"
          className="ml-auto"
          isLoading={loading}
          startContent={loading ? undefined : <LuRefreshCw aria-hidden className="size-4" />}
          onPress={() => void shell.refresh()}
        >
          Sync workspace
        </Button>
      </div>
    </SettingsSection>
  );
}
