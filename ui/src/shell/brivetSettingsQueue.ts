import type { BrivetConfiguration, DerivedWorkspaceSnapshot } from '../workspace/types';
import { runSerialized } from './serialQueue';

type SetBrivetSettings = (
  brivetId: string,
  settings: Record<string, unknown>,
  expected: BrivetConfiguration,
) => Promise<BrivetConfiguration>;

interface WorkspaceSaves {
  getWorkspaceSnapshot(): Promise<DerivedWorkspaceSnapshot>;
  setBrivetSettings?: SetBrivetSettings;
}

/**
 * Saves a Brivet's settings after every earlier save keyed by the same
 * Brivet, against the Brivet as stored right now. Resolves with the
 * committed Brivet.
 */
export function queueBrivetSettingsSave(
  brivetId: string,
  settings: Record<string, unknown>,
): Promise<BrivetConfiguration> {
  return runSerialized(brivetId, async () => {
    const workspace: WorkspaceSaves = await import('../workspace');
    const snapshot = await workspace.getWorkspaceSnapshot();
    const current = snapshot.brivets.find((brivet) => brivet.id === brivetId);
    if (!current) throw new Error('This Brivet is no longer available.');
    if (!workspace.setBrivetSettings) throw new Error('Brivet settings cannot be saved in this version of Brivet.');
    return workspace.setBrivetSettings(brivetId, settings, current);
  });
}
