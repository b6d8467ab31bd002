// An in-memory version store answering the five version commands with the
// native store's results and sentences, for tests of the interface side.
import type { CommandHandler } from '../../../../native/testing/fakeHost';

interface StoredVersion {
  brivet: Record<string, unknown>;
  commit: string;
  timestamp: number;
  message: string;
}

export interface FakeVersionStore {
  handlers: Record<string, CommandHandler>;
  /** Versions per Brivet id, oldest first. */
  repositories: Map<string, StoredVersion[]>;
  gitAvailable: boolean;
}

const GIT_MISSING = 'Git is required to save Brivets. Install Git, then check again.';

function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (typeof value === 'object' && value !== null) {
    const entries = Object.entries(value).sort(([a], [b]) => (a < b ? -1 : 1));
    return `{${entries.map(([key, item]) => `${JSON.stringify(key)}:${canonical(item)}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

export function fakeVersionStore(): FakeVersionStore {
  let commits = 0;
  const repositories = new Map<string, StoredVersion[]>();
  const store: FakeVersionStore = { handlers: {}, repositories, gitAvailable: true };

  const head = (id: string) => repositories.get(id)?.at(-1);
  const record = (id: string) => {
    const latest = head(id) as StoredVersion;
    return { brivet: latest.brivet, revision: latest.commit };
  };
  const commit = (brivet: Record<string, unknown>, message: string) => {
    if (!store.gitAvailable) throw GIT_MISSING;
    const id = brivet.id as string;
    commits += 1;
    const versions = repositories.get(id) ?? [];
    versions.push({
      brivet,
      commit: commits.toString(16).padStart(40, '0'),
      timestamp: 1_700_000_000 + commits,
      message,
    });
    repositories.set(id, versions);
  };
  const validate = (brivet: unknown) => {
    const value = brivet as Record<string, unknown>;
    if (typeof value?.id !== 'string' || value.id === '') throw 'Invalid Brivet ID.';
    if (value.kind !== 'brivet' || typeof value.systemPrompt !== 'string') throw 'Invalid Brivet configuration.';
  };
  const checkExpected = (id: string, expected: unknown) => {
    if ((head(id)?.commit ?? '') !== expected) throw 'This Brivet changed in another window. Reload before saving.';
  };

  store.handlers = {
    brivet_git_status: () => ({ available: store.gitAvailable, version: store.gitAvailable ? '2.39.5' : null }),
    brivet_versions_sync: ({ brivets }) => {
      const sent = brivets as Record<string, unknown>[];
      sent.forEach(validate);
      for (const brivet of sent) {
        if (!repositories.has(brivet.id as string)) commit(brivet, 'Initial Brivet configuration');
      }
      const sentIds = [...new Set(sent.map((brivet) => brivet.id as string))];
      const others = [...repositories.keys()].filter((id) => !sentIds.includes(id)).sort();
      return [...sentIds, ...others].map(record);
    },
    brivet_version_save: ({ brivet, expected, message }) => {
      validate(brivet);
      const value = brivet as Record<string, unknown>;
      const id = value.id as string;
      checkExpected(id, expected);
      if (canonical(head(id)?.brivet) !== canonical(value)) commit(value, (message as string) || 'Update Brivet');
      return record(id);
    },
    brivet_version_history: ({ id }) =>
      (repositories.get(id as string) ?? [])
        .map((version, index) => ({
          commit: version.commit,
          version: `1.0.${index}`,
          timestamp: version.timestamp,
          message: version.message,
        }))
        .reverse(),
    brivet_version_restore: ({ id, commit: wanted, expected }) => {
      const versions = repositories.get(id as string) ?? [];
      const index = versions.findIndex((version) => version.commit === wanted);
      const version = versions[index];
      if (!version) throw 'That version does not belong to this Brivet.';
      checkExpected(id as string, expected);
      commit(version.brivet, `Restore version 1.0.${index}`);
      return record(id as string);
    },
  };
  return store;
}
