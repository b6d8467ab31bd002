import { LuKeyRound } from 'react-icons/lu';
import { SettingsSection } from './SettingsSection';

const PROVIDERS = ['OpenRouter', 'Featherless'] as const;

/** Provider keys in the operating system's credential store. */
export function SecretSettings() {
  return (
    <SettingsSection
      id="settings-secrets"
      title="Secrets"
      description="Manage provider API keys in your operating system’s credential store."
    >
      <ul className="divide-y divide-divider rounded-xl border border-divider">
        {PROVIDERS.map((provider) => (
          <li key={provider} className="flex items-center gap-3 px-4 py-3 text-sm">
            <LuKeyRound aria-hidden className="size-4 text-default-400" />
            <span className="flex-1 font-medium text-foreground">{provider} key</span>
            <span className="text-xs text-default-500">Not available in this version</span>
          </li>
        ))}
      </ul>
    </SettingsSection>
  );
}
