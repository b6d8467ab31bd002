import { Radio, RadioGroup } from '@heroui/react';
import type { ReactNode } from 'react';
import { LuMonitor, LuMoon, LuSun } from 'react-icons/lu';
import { useShellOperations, useShellState } from '../../ShellContext';
import { COLOUR_MODES, type ColourMode } from '../../theme/colourMode';
import { SettingsSection } from './SettingsSection';

const CHOICES: Record<ColourMode, { label: string; icon: ReactNode }> = {
  light: { label: 'Light', icon: <LuSun aria-hidden className="size-4" /> },
  dark: { label: 'Dark', icon: <LuMoon aria-hidden className="size-4" /> },
  system: { label: 'System', icon: <LuMonitor aria-hidden className="size-4" /> },
};

export function AppearanceSettings() {
  const { colourMode } = useShellState();
  const { setColourMode } = useShellOperations();
  return (
    <SettingsSection id="settings-appearance" title="Appearance">
      <RadioGroup
        label="Color mode"
        orientation="horizontal"
        value={colourMode}
        onValueChange={(value) => setColourMode(value as ColourMode)}
        classNames={{ label: 'text-sm font-medium text-foreground', wrapper: 'gap-3' }}
      >
        {COLOUR_MODES.map((mode) => (
          <Radio
            key={mode}
            value={mode}
            classNames={{
              base: 'm-0 inline-flex max-w-none flex-row-reverse items-center justify-between gap-3 rounded-xl border border-divider px-4 py-2.5 data-[selected=true]:border-primary data-[selected=true]:bg-primary/5',
              labelWrapper: 'ms-0',
              label: 'flex items-center gap-2 text-sm',
            }}
          >
            {CHOICES[mode].icon}
            {CHOICES[mode].label}
          </Radio>
        ))}
      </RadioGroup>
    </SettingsSection>
  );
}
