import { useState } from 'react';
import type { FrameModel } from '../../data/catalog';
import { useModelSetup } from './ModelSetupProvider';
import { SoulPickerDialog } from './SoulPickerDialog';
import { initialSource, type SoulResult, type SoulSource } from './soulPicker';
import { SoulSelection } from './soulSelection';
import { useSoulChoices } from './useSoulChoices';

export interface SoulChoiceDialogProps {
  /** Prefix of the dialog's element ids. */
  id: string;
  /** The soul to replace: the search opens on it, so its nearest catalog models lead. */
  value: string;
  models: readonly FrameModel[];
  /** Called with the new soul's id once it is ready to answer. */
  onSelect: (id: string) => void;
  onClose: () => void;
}

/**
 * The soul picker's browser on its own, for a soul that must be chosen again
 * where the person is (a reply that failed because no key can route it).
 */
export function SoulChoiceDialog({ id, value, models, onSelect, onClose }: SoulChoiceDialogProps) {
  const setup = useModelSetup();
  const [selection] = useState(() => new SoulSelection());
  const [source, setSource] = useState<SoulSource>(() => initialSource(value));
  const { choices } = useSoulChoices(value, models, source, true);
  const choose = (result: SoulResult): Promise<boolean> =>
    result.kind === 'local'
      ? Promise.resolve(selection.selectLocal(result.soul, onSelect))
      : selection.selectModel(result.model, setup, onSelect);
  return (
    <SoulPickerDialog
      id={id}
      value={value}
      choices={choices}
      source={source}
      selection={selection}
      onChoose={choose}
      onSelect={onSelect}
      onClose={onClose}
      onSourceChange={setSource}
      initialQuery={value}
    />
  );
}
