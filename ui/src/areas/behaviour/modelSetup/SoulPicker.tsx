import { useState } from 'react';
import type { FrameModel } from '../../data/catalog';
import { useStore } from '../../../kit/useStore';
import { ModelDropdown } from './ModelDropdown';
import { useModelSetup } from './ModelSetupProvider';
import { SoulPickerDialog } from './SoulPickerDialog';
import {
  initialSource,
  soulAccessibleName,
  soulDisplayValue,
  soulDropdownOptions,
  soulDropdownPick,
  type SoulResult,
  type SoulSource,
} from './soulPicker';
import { SoulSelection } from './soulSelection';
import { useSoulChoices } from './useSoulChoices';

export interface SoulPickerProps {
  /** Prefix of the picker's element ids. */
  id: string;
  /** The current soul's model id. */
  value: string;
  /** The current frame's models, offered first. */
  models: readonly FrameModel[];
  disabled?: boolean;
  /** Called with the new soul's id once it is ready to answer. */
  onSelect: (id: string) => void;
  label?: string;
  fieldLabel?: string;
}

/**
 * Chooses a Brivet's soul: the best-known choices in a dropdown, and a dialog
 * that browses the hosted catalogs, searches Hugging Face and registers local
 * servers. A hosted choice is set up (key, frame, route) before it is
 * reported; until then the saved soul stays.
 */
export function SoulPicker({
  id,
  value,
  models,
  disabled = false,
  onSelect,
  label = 'Soul model',
  fieldLabel = 'Soul',
}: SoulPickerProps) {
  const setup = useModelSetup();
  const [selection] = useState(() => new SoulSelection());
  const selecting = useStore(selection.store, (state) => state.selecting);
  const failure = useStore(selection.store, (state) => state.error);
  const [browsing, setBrowsing] = useState<{ source: SoulSource } | undefined>();

  const { catalog, choices } = useSoulChoices(value, models, browsing?.source, !disabled);
  const display = soulDisplayValue(value, choices, catalog.locals);

  const choose = async (result: SoulResult): Promise<boolean> => {
    if (result.kind === 'local') return selection.selectLocal(result.soul, onSelect);
    return selection.selectModel(result.model, setup, onSelect);
  };

  const pick = (optionId: string) => {
    const picked = soulDropdownPick(optionId, value, choices, catalog.locals);
    if (!picked) return;
    if (picked.kind === 'browse') setBrowsing({ source: initialSource(value) });
    else void choose(picked);
  };

  return (
    <div id={id} className="flex flex-col gap-1.5">
      <ModelDropdown
        id={`${id}-dropdown`}
        label={fieldLabel}
        value={value}
        options={soulDropdownOptions(choices, value, catalog.locals)}
        disabled={disabled || selecting || setup.checking}
        onSelect={pick}
        ariaLabel={soulAccessibleName(label, display)}
        displayValue={display}
      />
      {failure && !browsing && (
        <p id={`${id}-error`} role="alert" className="text-sm text-danger-600 dark:text-danger-400">
          {failure}
        </p>
      )}
      {browsing && (
        <SoulPickerDialog
          id={`${id}-dialog`}
          value={value}
          choices={choices}
          source={browsing.source}
          selection={selection}
          onChoose={choose}
          onSelect={onSelect}
          onClose={() => setBrowsing(undefined)}
          onSourceChange={(source) => setBrowsing({ source })}
        />
      )}
    </div>
  );
}
