// The interface's only way to the version store: every saved configuration of
// a Brivet is a commit in its own repository (versionStore.ts), or in the
// browser preview an entry of a local history (previewVersionStore.ts). This
// module remembers the revision the page last saw of each Brivet, so a save
// made from stale data is refused by the store.
import type { ChatScope } from '../journal/records';
import { hostBackend } from '../../../native/backend';
import type { BrivetConfiguration } from '../../../native/records/workspace';
import { brivetKey } from './previewHistory';
import { previewVersionStore } from './previewVersionStore';
import type { BrivetVersion, GitStatus, VersionRecord } from '../../../native/records/versions';
import { desktopVersionStore, type KnownBrivet } from './versionStore';

export type { BrivetVersion, GitStatus, VersionRecord } from '../../../native/records/versions';

const versionStore = hostBackend({ desktop: desktopVersionStore, preview: previewVersionStore });

/** The last record seen per Brivet, for the life of the page. */
const revisions = new Map<string, VersionRecord>();

function remember(scope: ChatScope, known: KnownBrivet): BrivetConfiguration {
  if (known.revision !== undefined) {
    revisions.set(brivetKey(scope, known.brivet.id), { brivet: known.brivet, revision: known.revision });
  }
  return known.brivet;
}

/** The revision this page last saw for the Brivet, if any. */
export function knownRevision(scope: ChatScope, brivetId: string): string | undefined {
  return revisions.get(brivetKey(scope, brivetId))?.revision;
}

/**
 * True when the version store keeps the committed Brivets itself: a failed
 * write of the workspace's copy is then rebuilt by the next sync.
 */
export function versionStoreHoldsBrivets(): boolean {
  return versionStore().holdsBrivets;
}

/** Brings the given Brivets in line with their repositories; returns the committed configurations. */
export async function syncBrivetVersions(
  scope: ChatScope,
  brivets: readonly BrivetConfiguration[],
): Promise<BrivetConfiguration[]> {
  const known = await versionStore().sync(scope, brivets);
  return known.map((entry) => remember(scope, entry));
}

/**
 * Commits a configuration. The store refuses a save made from stale data: it
 * is sent with the revision this page last saw.
 */
export async function saveBrivetVersion(
  scope: ChatScope,
  brivet: BrivetConfiguration,
  message: string,
  previous?: BrivetConfiguration,
): Promise<BrivetConfiguration> {
  const expected = knownRevision(scope, brivet.id) ?? '';
  return remember(scope, await versionStore().save(scope, brivet, message, expected, previous));
}

/** A Brivet's versions, newest first. */
export function brivetVersionHistory(scope: ChatScope, brivetId: string): Promise<BrivetVersion[]> {
  return versionStore().history(scope, brivetId);
}

/** Commits an earlier configuration again as the newest version. */
export async function restoreBrivetVersion(
  scope: ChatScope,
  brivetId: string,
  commit: string,
): Promise<BrivetConfiguration> {
  const expected = knownRevision(scope, brivetId) ?? '';
  return remember(scope, await versionStore().restore(scope, brivetId, commit, expected));
}

export function readGitStatus(): Promise<GitStatus> {
  return versionStore().gitStatus();
}
