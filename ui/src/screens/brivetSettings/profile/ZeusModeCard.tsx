import { Switch } from '@heroui/react';
import { setBrivetZeusMode } from '../../../areas/data/workspace/appointments';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { BrivetConfiguration, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { SettingsCard } from './SettingsCard';
import { useBrivetAutosave } from './useBrivetAutosave';

export interface ZeusModeCardProps {
  brivet: BrivetConfiguration;
  snapshot: DerivedWorkspaceSnapshot;
  canManage: boolean;
}

/** Zeus mode: the Brivet may run every Brivet CLI command its permissions allow. */
export function ZeusModeCard({ brivet, snapshot, canManage }: ZeusModeCardProps) {
  const saved = snapshot.workspace.zeusModeBrivetIds?.includes(brivet.id) ?? false;
  const { draft, edit, autosave } = useBrivetAutosave({
    brivetId: brivet.id,
    saved,
    canManage,
    changes: (enabled) => ({ enabled }),
    save: (enabled) => setBrivetZeusMode(chatScope(snapshot), brivet.id, enabled),
  });
  return (
    <SettingsCard
      id="brivet-zeus"
      title="Zeus mode"
      description="Full access to Brivet CLI commands within this Brivet’s existing permissions."
      autosave={autosave}
    >
      <Switch id="brivet-zeus-switch" isSelected={draft} isDisabled={!canManage} onValueChange={(value) => edit(value)}>
        Enable Zeus mode
      </Switch>
    </SettingsCard>
  );
}
