import { afterEach, describe, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import {
  HOST_PROBLEM,
  INCOMPLETE_PROBE,
  PATH_PROBLEM,
  REMOTE_WORKSPACE_DESKTOP_ONLY,
  checkRemoteWorkspace,
  remoteWorkspaceProblems,
} from './remoteWorkspace';

describe('remote workspace input', () => {
  it.each([
    ['a'.repeat(128), '', {}],
    [' devbox ', ' /home/you/project ', {}],
    ['a'.repeat(129), '', { host: HOST_PROBLEM }],
    ['-oProxyCommand=x', '', { host: HOST_PROBLEM }],
    ['dev box', '', { host: HOST_PROBLEM }],
    ['devbox', 'project', { path: PATH_PROBLEM }],
    ['devbox', '/home/../etc', { path: PATH_PROBLEM }],
    ['devbox', '/home/./you', { path: PATH_PROBLEM }],
    ['devbox', '/home/you\u0007', { path: PATH_PROBLEM }],
    ['devbox', `/${'é'.repeat(2_048)}`, { path: PATH_PROBLEM }],
  ])('host %j and path %j', (host, path, problems) => {
    expect(remoteWorkspaceProblems(host, path)).toEqual(problems);
  });
});

const tool = {
  tool: 'codex',
  path: '/usr/bin/codex',
  version: '1.0',
  authentication: 'unverified',
  models: [],
  supportedAccess: ['read-only', 'workspace-write'],
};
const probe = {
  host: 'devbox',
  path: '/srv/app',
  canonicalPath: '/srv/app',
  gitRoot: '/srv/app',
  platform: 'Linux',
  tools: [tool],
};

describe('checking a remote workspace', () => {
  let host: FakeHost | undefined;
  afterEach(() => host?.remove());

  it('refuses in the browser preview and before calling with bad input', async () => {
    await expect(checkRemoteWorkspace('devbox', '/srv/app')).rejects.toThrow(REMOTE_WORKSPACE_DESKTOP_ONLY);
    host = installFakeHost({ probe_remote_workspace: () => probe });
    await expect(checkRemoteWorkspace('devbox', 'srv')).rejects.toThrow(PATH_PROBLEM);
    expect(host.calls).toEqual([]);
  });

  it('sends trimmed input and resolves with a complete answer', async () => {
    host = installFakeHost({ probe_remote_workspace: () => probe });
    await expect(checkRemoteWorkspace(' devbox ', ' /srv/app ')).resolves.toEqual(probe);
    expect(host.callsOf('probe_remote_workspace')).toEqual([{ host: 'devbox', path: '/srv/app' }]);
  });

  it.each([
    ['a tool whose sign-in was reported', { tools: [{ ...tool, authentication: 'signed-in' }] }],
    ['an unknown access level', { tools: [{ ...tool, supportedAccess: ['root'] }] }],
    ['another host', { host: 'other' }],
    ['no repository for a folder check', { canonicalPath: null }],
    ['a relative git root', { gitRoot: 'srv/app' }],
  ])('refuses %s as incomplete', async (_case, change) => {
    host = installFakeHost({ probe_remote_workspace: () => ({ ...probe, ...change }) });
    await expect(checkRemoteWorkspace('devbox', '/srv/app')).rejects.toThrow(INCOMPLETE_PROBE);
  });
});
