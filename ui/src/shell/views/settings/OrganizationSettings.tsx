import { Button } from '@heroui/react';
import { LuNetwork } from 'react-icons/lu';
import { windowNavigator } from '../../../kit/navigation';
import { SettingsSection } from './SettingsSection';

export function OrganizationSettings() {
  return (
    <SettingsSection
      id="settings-organization"
      title="Organization"
      description="Manage humans, Brivets, and your chief of staff."
    >
      <Button
        size="sm"
        variant="flat"
        startContent={<LuNetwork aria-hidden className="size-4" />}
        onPress={() => windowNavigator().showView('organization')}
      >
        Organization settings
      </Button>
    </SettingsSection>
  );
}
