import type { BrivetConfiguration } from '../../data/workspace/types';
import { runSerialized } from '../../../kit/serialQueue';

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
    const workspace = await import('../../data/workspace');
    const snapshot = await workspace.getWorkspaceSnapshot();
    const current = snapshot.brivets.find((brivet) => brivet.id === brivetId);
    if (!current) throw new Error('This Brivet is no longer available.');
    return (await import('./configurationSaves')).setBrivetSettings(brivetId, settings, current);
  });
}
