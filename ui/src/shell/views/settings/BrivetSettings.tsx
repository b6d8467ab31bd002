import { Switch } from '@heroui/react';
import { useShellOperations, useShellState } from '../../ShellContext';
import { SettingsSection } from './SettingsSection';

export function BrivetSettings() {
  const { autosaveBrivets } = useShellState();
  const { setAutosaveBrivets } = useShellOperations();
  return (
    <SettingsSection id="settings-brivets" title="Brivets">
      <Switch isSelected={autosaveBrivets} onValueChange={setAutosaveBrivets} size="sm">
        <span className="text-sm font-medium">Autosave behavior trees</span>
      </Switch>
      <p className="mt-2 text-sm text-default-500">
        Save behavior tree edits automatically. Brivet detail settings always save automatically.
      </p>
    </SettingsSection>
  );
}
