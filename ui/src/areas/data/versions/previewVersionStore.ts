// The browser preview's version store: a local list of each Brivet's saved
// configurations. There is no revision check: one page owns the history.
import type { ChatScope } from '../journal/records';
import type { BrivetConfiguration } from '../../../native/records/workspace';
import { previewVersionLabel, readPreviewHistory, writePreviewHistory, type PreviewEntry } from './previewHistory';
import type { KnownBrivet, VersionStore } from './versionStore';

function newCommitId(): string {
  return `preview-${crypto.randomUUID()}`;
}

function saveVersion(
  scope: ChatScope,
  brivet: BrivetConfiguration,
  message: string,
  previous?: BrivetConfiguration,
): KnownBrivet {
  const entries: PreviewEntry[] = readPreviewHistory(scope, brivet.id);
  const timestamp = Math.floor(Date.now() / 1000);
  if (entries.length === 0 && previous) {
    entries.push({ brivet: previous, commit: newCommitId(), timestamp, message: 'Initial Brivet configuration' });
  }
  if (entries[0] && JSON.stringify(entries[0].brivet) === JSON.stringify(brivet)) return { brivet };
  const entry: PreviewEntry = { brivet, commit: newCommitId(), timestamp, message };
  writePreviewHistory(scope, brivet.id, [entry, ...entries]);
  return { brivet, revision: entry.commit };
}

export const previewVersionStore: VersionStore = {
  holdsBrivets: false,

  async sync(scope, brivets) {
    return brivets.map((brivet) => {
      const newest = readPreviewHistory(scope, brivet.id)[0];
      return newest ? { brivet: newest.brivet, revision: newest.commit } : { brivet };
    });
  },

  async save(scope, brivet, message, _expected, previous) {
    return saveVersion(scope, brivet, message, previous);
  },

  async history(scope, brivetId) {
    const entries = readPreviewHistory(scope, brivetId);
    return entries.map((entry, index) => ({
      commit: entry.commit,
      timestamp: entry.timestamp,
      message: entry.message,
      version: previewVersionLabel(entries, index),
    }));
  },

  async restore(scope, brivetId, commit) {
    const entries = readPreviewHistory(scope, brivetId);
    const index = entries.findIndex((entry) => entry.commit === commit);
    const entry = entries[index];
    if (!entry) throw new Error('That version does not belong to this Brivet.');
    return saveVersion(scope, entry.brivet, `Restore version ${previewVersionLabel(entries, index)}`);
  },

  async gitStatus() {
    return { available: false, desktop: false };
  },
};
