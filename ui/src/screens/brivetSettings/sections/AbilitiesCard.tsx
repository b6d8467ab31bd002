import type { BrivetConfiguration } from '../../../areas/data/workspace/types';
import { SettingsCard } from '../profile/SettingsCard';
import { useBrivetAutosave } from '../profile/useBrivetAutosave';
import { abilitiesOf, abilityChanges } from '../../../areas/behaviour/brivet/sections/abilities';
import { AbilitiesPanel } from '../../../areas/behaviour/brivet/sections/AbilitiesPanel';

export interface AbilitiesCardProps {
  brivet: BrivetConfiguration;
  canManage: boolean;
}

/** "Vision, audio & conversation": the abilities panel over the Brivet's saved values. */
export function AbilitiesCard({ brivet, canManage }: AbilitiesCardProps) {
  const saved = abilitiesOf(brivet);
  const { draft, edit, autosave } = useBrivetAutosave({
    brivetId: brivet.id,
    saved,
    canManage,
    changes: (value) => abilityChanges(saved, value),
  });
  return (
    <SettingsCard
      id="brivet-abilities"
      title="Vision, audio & conversation"
      autosave={autosave}
      {...(draft.voice && draft.voice.model.trim() === ''
        ? { statusText: 'Choose a speech model to save the voice.' }
        : {})}
    >
      <AbilitiesPanel value={draft} onChange={edit} disabled={!canManage} />
      <p className="text-xs text-default-500">
        Managers can ask for settings changes in a DM or by addressing @{brivet.handle} in a shared room. Agent DMs are
        visible to hierarchical managers.
      </p>
    </SettingsCard>
  );
}
