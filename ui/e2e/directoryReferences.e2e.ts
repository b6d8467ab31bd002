// Folder references from the page: the channel folder chosen through the
// native folder chooser (answered through the end-to-end build's chooser
// hook, since no test can click in a native dialog), its sub-folders listed
// locally, and an SSH folder listed over the loopback OpenSSH server.
import { mkdirSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';
import { sshdInstalled, startLoopbackSsh, type LoopbackSsh } from './support/loopbackSsh';

describe('folder references from the page', () => {
  let home: Home;
  let ssh: LoopbackSsh | undefined;
  let app: App | undefined;
  let channel: string;

  beforeAll(async () => {
    home = makeHome();
    channel = join(home.root, 'channel');
    for (const folder of ['src/app', 'node_modules/package', '.hidden/inside', 'lib/.git']) {
      mkdirSync(join(channel, folder), { recursive: true });
    }
    symlinkSync(channel, join(home.root, 'channel-link'));
    if (sshdInstalled) {
      ssh = await startLoopbackSsh(home);
      mkdirSync(join(home.root, 'remote', "it's here", 'alpha'), { recursive: true });
    }
    app = await startApp(home);
  });

  afterAll(async () => {
    await app?.stop();
    ssh?.stop();
    home?.remove();
  });

  const call = (name: string, args: Record<string, unknown> = {}) => invokeInPage(app!.driver, name, args);

  it('picks a channel folder through the chooser and lists its sub-folders', async () => {
    await call('test_answer_next_chooser', { kind: 'chosen', path: join(home.root, 'channel-link', 'src', '..') });
    const picked = await call('pick_channel_directory');
    expect(picked).toEqual({ ok: true, value: channel });

    expect(await call('list_directory_references', { cwd: picked.value })).toEqual({
      ok: true,
      value: ['src', 'src/app'],
    });
    expect(await call('list_directory_references', { cwd: 'channel' })).toEqual({
      ok: false,
      error: 'Choose an absolute channel folder.',
    });
  });

  it('reports a cancelled chooser as no folder, and a folder that is not local', async () => {
    await call('test_answer_next_chooser', { kind: 'cancelled' });
    expect(await call('pick_channel_directory')).toEqual({ ok: true, value: null });
    await call('test_answer_next_chooser', { kind: 'notLocal' });
    expect(await call('pick_channel_directory')).toEqual({ ok: false, error: 'Choose a local folder.' });

    const asked = await call('test_chooser_requests');
    expect(asked).toEqual({ ok: true, value: Array(3).fill({ dialog: 'folder', title: 'Choose a channel folder' }) });
  });

  it.skipIf(!sshdInstalled)('lists an SSH folder over the loopback host', async () => {
    expect(await call('list_directory_references', { remote: { host: ssh!.alias, root: "~/it's here" } })).toEqual({
      ok: true,
      value: ['alpha'],
    });
    // The remote folder wins over a channel folder given alongside it.
    const both = await call('list_directory_references', { cwd: channel, remote: { host: ssh!.alias, root: '~' } });
    expect(both.ok).toBe(true);
    expect((both.value as string[]).sort()).toEqual(["it's here", "it's here/alpha", 'work']);
    expect(await call('list_directory_references', { remote: { host: ssh!.alias, root: 'work' } })).toEqual({
      ok: false,
      error: 'Use ~ or an absolute SSH folder path.',
    });
  });
});
