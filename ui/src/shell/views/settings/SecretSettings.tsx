import { Button } from '@heroui/react';
import { useModelFrame } from '../../../areas/data/catalog';
import { KeyStatusChip, keyProviders, secretButtonId, useProviderKeys } from '../../../areas/behaviour/modelSetup';
import { ProviderIcon } from '../../../areas/behaviour/modelSetup/providerIcons';
import { SettingsSection } from './SettingsSection';

/** Provider keys in the operating system's credential store. */
export function SecretSettings() {
  const frame = useModelFrame();
  const keys = useProviderKeys();
  const providers = keyProviders(frame.models.map((model) => model.provider));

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
            <KeyStatusChip id={`${secretButtonId(provider)}-status`} provider={provider} revision={keys.revision} />
            <Button
              id={secretButtonId(provider)}
              size="sm"
              variant="flat"
              isDisabled={keys.checking}
              onPress={() => void keys.manage(provider)}
            >
              {provider} key
            </Button>
          </li>
        ))}
      </ul>
    </SettingsSection>
  );
}
