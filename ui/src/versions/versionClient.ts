// The interface's only way to the version store: every saved configuration of
// a Brivet is a commit in its own repository. The browser preview keeps a
// local preview history instead.
import type { ChatScope } from '../journal/records';
import { invoke, isDesktop } from '../native';
import { errorMessage } from '../shell/errorMessage';
import type { BrivetConfiguration } from '../workspace/types';
import {
  brivetKey,
  previewVersionLabel,
  readPreviewHistory,
  writePreviewHistory,
  type PreviewEntry,
} from './previewHistory';

/** A configuration as committed, with the commit that holds it. */
export interface VersionRecord {
  brivet: BrivetConfiguration;
  revision: string;
}

export interface BrivetVersion {
  commit: string;
  version: string;
  timestamp: number;
  message: string;
}

export type GitStatus = { available: boolean; version: string | null; desktop: true } | { available: false; desktop: false };

const GIT_MISSING = 'Git is required to save Brivets.';

/** The last record seen per Brivet, for the life of the page. */
const revisions = new Map<string, VersionRecord>();

function remember(scope: ChatScope, record: VersionRecord): BrivetConfiguration {
  revisions.set(brivetKey(scope, record.brivet.id), record);
  return record.brivet;
}

/** The revision this page last saw for the Brivet, if any. */
export function knownRevision(scope: ChatScope, brivetId: string): string | undefined {
  return revisions.get(brivetKey(scope, brivetId))?.revision;
}

function newCommitId(): string {
  return `preview-${crypto.randomUUID()}`;
}

/** Brings the given Brivets in line with their repositories; returns the committed configurations. */
export async function syncBrivetVersions(
  scope: ChatScope,
  brivets: readonly BrivetConfiguration[],
): Promise<BrivetConfiguration[]> {
  if (isDesktop()) {
    let records: VersionRecord[];
    try {
      records = await invoke<VersionRecord[]>('brivet_versions_sync', { scope, brivets });
    } catch (error) {
      // Without git the Brivets stay as the workspace holds them.
      if (errorMessage(error).includes(GIT_MISSING)) return [...brivets];
      throw error;
    }
    return records.map((record) => remember(scope, record));
  }
  return brivets.map((brivet) => {
    const newest = readPreviewHistory(scope, brivet.id)[0];
    return newest ? remember(scope, { brivet: newest.brivet, revision: newest.commit }) : brivet;
  });
}

function savePreviewVersion(
  scope: ChatScope,
  brivet: BrivetConfiguration,
  message: string,
  previous?: BrivetConfiguration,
): BrivetConfiguration {
  const entries: PreviewEntry[] = readPreviewHistory(scope, brivet.id);
  const timestamp = Math.floor(Date.now() / 1000);
  if (entries.length === 0 && previous) {
    entries.push({ brivet: previous, commit: newCommitId(), timestamp, message: 'Initial Brivet configuration' });
  }
  if (entries[0] && JSON.stringify(entries[0].brivet) === JSON.stringify(brivet)) return brivet;
  const entry: PreviewEntry = { brivet, commit: newCommitId(), timestamp, message };
  writePreviewHistory(scope, brivet.id, [entry, ...entries]);
  return remember(scope, { brivet, revision: entry.commit });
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
  if (!isDesktop()) return savePreviewVersion(scope, brivet, message, previous);
  const record = await invoke<VersionRecord>('brivet_version_save', {
    scope,
    brivet,
    message,
    expected: knownRevision(scope, brivet.id) ?? '',
  });
  return remember(scope, record);
}

/** A Brivet's versions, newest first. */
export async function brivetVersionHistory(scope: ChatScope, brivetId: string): Promise<BrivetVersion[]> {
  if (isDesktop()) return invoke<BrivetVersion[]>('brivet_version_history', { scope, id: brivetId });
  const entries = readPreviewHistory(scope, brivetId);
  return entries.map((entry, index) => ({
    commit: entry.commit,
    timestamp: entry.timestamp,
    message: entry.message,
    version: previewVersionLabel(entries, index),
  }));
}

/** Commits an earlier configuration again as the newest version. */
export async function restoreBrivetVersion(
  scope: ChatScope,
  brivetId: string,
  commit: string,
): Promise<BrivetConfiguration> {
  if (isDesktop()) {
    const record = await invoke<VersionRecord>('brivet_version_restore', {
      scope,
      id: brivetId,
      commit,
      expected: knownRevision(scope, brivetId) ?? '',
    });
    return remember(scope, record);
  }
  const entries = readPreviewHistory(scope, brivetId);
  const index = entries.findIndex((entry) => entry.commit === commit);
  const entry = entries[index];
  if (!entry) throw new Error('That version does not belong to this Brivet.');
  return savePreviewVersion(scope, entry.brivet, `Restore version ${previewVersionLabel(entries, index)}`);
}

export async function readGitStatus(): Promise<GitStatus> {
  if (!isDesktop()) return { available: false, desktop: false };
  const status = await invoke<{ available: boolean; version: string | null }>('brivet_git_status');
  return { available: status.available, version: status.version, desktop: true };
}
