import { describe, expect, it } from 'vitest';
import {
  directoryRequestKey,
  listDirectoryParts,
  mergedDirectories,
  type DirectoryParts,
} from './directorySuggestions';

const dev = { host: 'dev', root: '~/work//' };

describe('folder suggestions', () => {
  it('lists nothing when switched off or outside the desktop app', () => {
    expect(directoryRequestKey(false, true, '/a', [])).toBe('');
    expect(directoryRequestKey(true, false, '/a', [])).toBe('');
    expect(directoryRequestKey(true, true, undefined, [dev])).toBe(JSON.stringify([null, [dev]]));
  });

  it('lists local and SSH folders in parallel, keeps the SSH folders that answered, and reports a failure', async () => {
    const calls: unknown[] = [];
    const parts: DirectoryParts = { local: undefined, remote: undefined };
    await new Promise<void>((done) => {
      listDirectoryParts(
        {
          list: (args) => {
            calls.push(args);
            if (args.remote?.host === 'down') return Promise.reject(new Error('Could not search this SSH folder.'));
            return Promise.resolve(args.remote ? ['api'] : ['src']);
          },
        },
        undefined,
        [dev, { host: 'down', root: '/srv' }],
        (part, value) => {
          parts[part] = value;
          if (parts.local && parts.remote) done();
        },
      );
      // Every listing starts before any answers.
      expect(calls).toHaveLength(3);
    });
    expect(mergedDirectories(parts)).toEqual({
      directories: [
        { path: 'src', prefix: '~/', source: 'Home folder', remote: false },
        { path: 'api', prefix: 'dev:~/work/', source: 'dev', remote: true },
      ],
      loading: false,
      failed: true,
    });
  });

  it('shows SSH folders only after the local ones, and merges repeated references in the first place', () => {
    const remote = { suggestions: [{ path: 'a', prefix: 'dev:/x/', source: 'dev', remote: true }], failed: false };
    expect(mergedDirectories({ local: undefined, remote })).toEqual({ directories: [], loading: true, failed: false });
    const local = {
      suggestions: [
        { path: 'a', prefix: './', source: 'Channel folder', remote: false },
        { path: 'a', prefix: 'dev:/x/', source: 'old', remote: true },
      ],
      failed: false,
    };
    expect(mergedDirectories({ local, remote }).directories).toEqual([local.suggestions[0], remote.suggestions[0]]);
  });
});
