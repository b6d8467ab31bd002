import { describe, expect, it } from 'vitest';
import { readScopeDirectorySettings, withRemoteFolders } from './directorySettings';
import { formatSshFolders, parseSshFolders } from './sshFolders';

const MALFORMED = 'Enter one SSH folder per line, such as dev:~/work or dev:/srv/work.';

describe('SSH folders typed one per line', () => {
  it('reads aliases and folders in line order, trimmed, blank lines skipped and repeats counted once', () => {
    const text = '  dev:~/work  \n\nbuild-1.lan:/srv/app\r\n_x:~\ndev:~/work\n';
    expect(parseSshFolders(text)).toEqual([
      { host: 'dev', root: '~/work' },
      { host: 'build-1.lan', root: '/srv/app' },
      { host: '_x', root: '~' },
    ]);
    expect(parseSshFolders('  \n ')).toEqual([]);
  });

  it.each([
    'dev',
    'dev:',
    ':~/work',
    '-dev:~/work',
    'dev host:~/work',
    'dev:work',
    'dev:~work',
    `${'a'.repeat(129)}:~/work`,
    `dev:/${'a'.repeat(2_048)}`,
    'dev:/srv/\u0085x',
    'dév:~/work',
  ])('refuses %j', (line) => {
    expect(() => parseSshFolders(line)).toThrow(MALFORMED);
  });

  it('takes the longest alias and folder there are, and refuses a fifth distinct folder', () => {
    expect(parseSshFolders(`${'a'.repeat(128)}:/${'b'.repeat(2_047)}`)).toHaveLength(1);
    expect(() => parseSshFolders('a:~\nb:~\nc:~\nd:~\ne:~')).toThrow('Choose up to four SSH folders.');
    expect(parseSshFolders('a:~\nb:~\nc:~\nd:~\na:~')).toHaveLength(4);
  });

  it('writes folders back as the text they were read from', () => {
    const folders = parseSshFolders('dev:~/work\nci:/srv');
    expect(parseSshFolders(formatSshFolders(folders))).toEqual(folders);
  });
});

describe('the directory settings of a scope', () => {
  const scope = { workspaceId: 'w1', userId: 'u1', apiOrigin: 'local' };
  const other = { workspaceId: 'w2', userId: 'u1', apiOrigin: 'local' };

  it('reads a missing or damaged entry as empty, and replaces one scope’s folders keeping the rest', () => {
    expect(readScopeDirectorySettings(undefined, scope)).toEqual({ channels: {}, remotes: [] });
    const damaged = { [JSON.stringify(scope)]: { channels: [1], remotes: 'dev:~' } };
    expect(readScopeDirectorySettings(damaged, scope)).toEqual({ channels: {}, remotes: [] });

    const start = withRemoteFolders({}, other, [{ host: 'ci', root: '/srv' }]);
    const withChannel = {
      ...start,
      [JSON.stringify(scope)]: { channels: { 'channel-1': '/home/avery/site' }, remotes: [] },
    };
    const next = withRemoteFolders(withChannel, scope, [{ host: 'dev', root: '~/work' }]);
    expect(readScopeDirectorySettings(next, scope)).toEqual({
      channels: { 'channel-1': '/home/avery/site' },
      remotes: [{ host: 'dev', root: '~/work' }],
    });
    expect(readScopeDirectorySettings(next, other).remotes).toEqual([{ host: 'ci', root: '/srv' }]);
    expect(Object.keys(next)).toContain('{"workspaceId":"w1","userId":"u1","apiOrigin":"local"}');
  });
});
