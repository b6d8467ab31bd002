import { Button, Select, SelectItem, Switch } from '@heroui/react';
import { useState } from 'react';
import { errorMessage } from '../../../kit/errorMessage';
import { windowNavigator } from '../../../kit/navigation';
import { runSerialized } from '../../../kit/serialQueue';
import { appointChiefOfStaff, setWorkspaceModerator } from '../../../areas/data/workspace/appointments';
import { setBrivetManager } from '../../../areas/data/workspace/reportingLine';
import { findChiefOfStaff, isHierarchicalManager, workspaceModeratorIds } from '../../../areas/data/workspace/rules';
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../../areas/data/workspace/types';

export interface ReportingControlsProps {
  brivet: BrivetConfiguration;
  snapshot: WorkspaceSnapshot;
  canManage: boolean;
}

/** Who the Brivet reports to, the Chief of Staff appointment and the moderator role. */
export function ReportingControls({ brivet, snapshot, canManage }: ReportingControlsProps) {
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const chief = findChiefOfStaff(snapshot);
  // Workspace-wide roles: the owner above the chief assigns them, and only on a page they may edit.
  const ownerManagesChief =
    canManage && chief !== undefined && isHierarchicalManager(snapshot.orgChart, snapshot.me.id, chief.id);
  const managerId = snapshot.orgChart.find((entry) => entry.id === brivet.id)?.managerId;
  const candidates = snapshot.orgChart.filter((entry) => entry.id !== brivet.id);
  const moderator = workspaceModeratorIds(snapshot.workspace).includes(brivet.id);
  const run = async (change: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      // One at a time with the Brivet's settings saves, so neither overwrites the other.
      await runSerialized(brivet.id, change);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div id="brivet-reporting" className="flex flex-col gap-3 border-t border-divider pt-4">
      <h3 className="text-sm font-medium text-foreground">Reporting hierarchy</h3>
      <div className="flex flex-wrap items-end justify-between gap-2 text-sm">
        <Select
          id="brivet-reports-to"
          label="Reports to"
          labelPlacement="outside"
          placeholder="Choose a manager"
          className="max-w-xs"
          selectedKeys={managerId ? [managerId] : []}
          disallowEmptySelection
          isDisabled={!canManage || busy}
          onSelectionChange={(keys) => {
            const chosen = [...keys][0];
            if (typeof chosen === 'string' && chosen !== managerId) void run(() => setBrivetManager(brivet.id, chosen));
          }}
        >
          {candidates.map((entry) => (
            <SelectItem key={entry.id}>
              {`${entry.displayName}${entry.id === chief?.id ? ' · Chief of staff' : ''}`}
            </SelectItem>
          ))}
        </Select>
        <Button size="sm" variant="flat" onPress={() => windowNavigator().showView('organization')}>
          View reporting hierarchy
        </Button>
      </div>
      {chief?.id === brivet.id ? (
        <p className="text-sm font-medium text-foreground">Appointed Chief of staff</p>
      ) : (
        <div className="flex flex-col gap-1 text-sm">
          <p className="text-default-600">Current Chief of staff: {chief?.displayName ?? 'Unappointed'}</p>
          {ownerManagesChief && (
            <div>
              <Button
                size="sm"
                variant="flat"
                isDisabled={busy}
                onPress={() => void run(() => appointChiefOfStaff(brivet.id))}
              >
                Appoint {brivet.displayName} Chief of staff
              </Button>
            </div>
          )}
          <p className="text-xs text-default-500">
            Only one Brivet holds this protected appointment. Appointing a replacement transfers the outgoing chief’s
            reports.
          </p>
        </div>
      )}
      <Switch
        id="brivet-workspace-moderator"
        isSelected={moderator}
        isDisabled={!ownerManagesChief || busy}
        onValueChange={(enabled) => void run(() => setWorkspaceModerator(brivet.id, enabled))}
      >
        Workspace Moderator
      </Switch>
      <p className="text-xs text-default-500">
        Moderators can act in public channels they belong to. The Chief of Staff gets this role by default.
      </p>
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
    </div>
  );
}
