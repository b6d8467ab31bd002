import { Button } from '@heroui/react';
import { useState } from 'react';
import { useModelFrame } from '../../../areas/data/catalog';
import { KeyStatusChip, keyProviders, secretButtonId, useModelSetup } from '../../../areas/behaviour/modelSetup';
import { ProviderIcon } from '../../../areas/behaviour/modelSetup/providerIcons';
import { SettingsSection } from './SettingsSection';

/** Provider keys in the operating system's credential store. */
export function SecretSettings() {
  const frame = useModelFrame();
  const setup = useModelSetup();
  const [revision, setRevision] = useState(0);
  const providers = keyProviders(frame.models.map((model) => model.provider));

  const manage = async (provider: string) => {
    await setup.manageSecret(provider);
    setRevision((count) => count + 1);
  };

  return (
    <SettingsSection
      id="settings-secrets"
      title="Secrets"
      description="Manage provider API keys in your operating system’s credential store."
    >
      <ul className="divide-y divide-divider rounded-xl border border-divider">
        {providers.map((provider) => (
          <li key={provider} className="flex items-center gap-3 px-4 py-2.5 text-sm">
            <span className="text-default-500">
              <ProviderIcon provider={provider} />
            </span>
            <span className="min-w-0 flex-1 truncate font-medium text-foreground">{provider}</span>
            <KeyStatusChip id={`${secretButtonId(provider)}-status`} provider={provider} revision={revision} />
            <Button
              id={secretButtonId(provider)}
              size="sm"
              variant="flat"
              isDisabled={setup.checking}
              onPress={() => void manage(provider)}
            >
              {provider} key
            </Button>
          </li>
        ))}
      </ul>
    </SettingsSection>
  );
}
