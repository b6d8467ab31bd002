import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { sshdInstalled, startLoopbackSsh, type LoopbackSsh } from './support/loopbackSsh';

describe.skipIf(!sshdInstalled)('remote workspace probe over loopback SSH', () => {
  let home: Home;
  let ssh: LoopbackSsh;
  let app: App | undefined;

  beforeAll(async () => {
    home = makeHome();
    ssh = await startLoopbackSsh(home);
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    ssh?.stop();
    home?.remove();
  });

  it('answers the probe from the page', async () => {
    // WebDriver hands objects back in its own key order: the member order is checked natively.
    const probed = await invokeInPage(app!.driver, 'probe_remote_workspace', {
      host: ssh.alias,
      path: `${ssh.repository}/`,
    });
    expect(probed).toMatchObject({
      ok: true,
      value: {
        host: 'loopback-host',
        path: `${ssh.repository}/`,
        canonicalPath: ssh.repository,
        gitRoot: ssh.repository,
        platform: 'Linux',
        tools: [
          {
            tool: 'codex',
            authentication: 'unverified',
            supportedAccess: ['read-only', 'workspace-write', 'full-access'],
          },
          { tool: 'claude', models: [{ id: 'sonnet' }, { id: 'opus' }, { id: 'haiku' }] },
        ],
      },
    });
  });

  it('answers bad input with the sentence the page shows', async () => {
    expect(await invokeInPage(app!.driver, 'probe_remote_workspace', { host: '-oProxyCommand=x', path: '' })).toEqual({
      ok: false,
      error:
        'REMOTE_INVALID_HOST: Use an existing SSH alias containing only letters, numbers, dots, underscores or hyphens.',
    });
    expect(
      await invokeInPage(app!.driver, 'probe_remote_workspace', { host: ssh.alias, path: `${ssh.repository}/../x` }),
    ).toEqual({
      ok: false,
      error: 'REMOTE_INVALID_PATH: Use an absolute remote directory without dot segments or control characters.',
    });
  });
});
