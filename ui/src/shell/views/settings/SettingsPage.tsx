import { Button } from '@heroui/react';
import { LuArrowLeft } from 'react-icons/lu';
import { hostBackend } from '../../../native/backend';
import { chatScope } from '../../../areas/data/workspace/scope';
import { useWorkspaceParts } from '../../../areas/data/workspace/useWorkspace';
import { windowNavigator } from '../../../kit/navigation';
import { ViewHeader } from '../../../kit/views/ViewHeader';
import { AppearanceSettings } from './AppearanceSettings';
import { BrivetSettings } from './BrivetSettings';
import { OrganizationSettings } from './OrganizationSettings';
import { RemoteDirectorySettings } from './RemoteDirectorySettings';
import { SecretSettings } from './SecretSettings';
import { WorkspaceSettings } from './WorkspaceSettings';

// SSH folders are listed by the desktop app only; the browser preview has no way to reach them.
const offersRemoteFolders = hostBackend({ desktop: true, preview: false });

/** The settings page of the profile menu. */
export function SettingsPage() {
  const snapshot = useWorkspaceParts('workspace', 'me');
  const scope = snapshot ? chatScope(snapshot) : undefined;
  return (
    <div className="min-h-0 flex-1 overflow-y-auto">
      <ViewHeader
        eyebrow="Profile"
        title="Settings"
        description="Manage your workspace and organization."
        actions={
          <Button
            variant="flat"
            startContent={<LuArrowLeft aria-hidden className="size-4" />}
            onPress={() => windowNavigator().showView('chat')}
          >
            Back to chat
          </Button>
        }
      />
      <div id="settings-content" className="flex max-w-3xl flex-col gap-5 px-8 py-6">
        <AppearanceSettings />
        <BrivetSettings />
        {scope && offersRemoteFolders() && <RemoteDirectorySettings key={JSON.stringify(scope)} scope={scope} />}
        <SecretSettings />
        <WorkspaceSettings />
        <OrganizationSettings />
      </div>
    </div>
  );
}
