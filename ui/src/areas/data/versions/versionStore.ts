// Where a Brivet's saved configurations live. In the desktop app that is the
// native version store (a git repository per Brivet); the browser preview
// keeps a local history instead (previewVersionStore.ts).
import type { ChatScope } from '../journal/records';
import { invoke } from '../../../native';
import { errorMessage } from '../../../kit/errorMessage';
import type { BrivetConfiguration } from '../../../native/records/workspace';
import type { BrivetVersion, GitStatus } from '../../../native/records/versions';

/** A configuration as the store gave it back, with its commit when the store made or keeps one. */
export interface KnownBrivet {
  brivet: BrivetConfiguration;
  revision?: string;
}

export interface VersionStore {
  /**
   * The store keeps every committed configuration itself, so the workspace's
   * copy of the Brivets can always be rebuilt from it.
   */
  readonly holdsBrivets: boolean;
  sync(scope: ChatScope, brivets: readonly BrivetConfiguration[]): Promise<KnownBrivet[]>;
  /** `expected` is the revision the caller last saw; the empty text before the first one. */
  save(
    scope: ChatScope,
    brivet: BrivetConfiguration,
    message: string,
    expected: string,
    previous?: BrivetConfiguration,
  ): Promise<KnownBrivet>;
  history(scope: ChatScope, brivetId: string): Promise<BrivetVersion[]>;
  restore(scope: ChatScope, brivetId: string, commit: string, expected: string): Promise<KnownBrivet>;
  gitStatus(): Promise<GitStatus>;
}

const GIT_MISSING = 'Git is required to save Brivets.';

export const desktopVersionStore: VersionStore = {
  holdsBrivets: true,

  async sync(scope, brivets) {
    try {
      return await invoke('brivet_versions_sync', { scope, brivets: [...brivets] });
    } catch (error) {
      // Without git the Brivets stay as the workspace holds them.
      if (errorMessage(error).includes(GIT_MISSING)) return brivets.map((brivet) => ({ brivet }));
      throw error;
    }
  },

  save: (scope, brivet, message, expected) => invoke('brivet_version_save', { scope, brivet, message, expected }),

  history: (scope, brivetId) => invoke('brivet_version_history', { scope, id: brivetId }),

  restore: (scope, brivetId, commit, expected) =>
    invoke('brivet_version_restore', { scope, id: brivetId, commit, expected }),

  async gitStatus() {
    const status = await invoke('brivet_git_status');
    return { available: status.available, version: status.version, desktop: true };
  },
};
