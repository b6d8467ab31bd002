import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { desktopWorkspace } from '../../data/workspace/testing/pages';

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

it('reads the conversation afresh for a deletion, and refuses when the workspace or the conversation is gone', async () => {
  const { workspace } = await desktopWorkspace();
  const { refreshModeration } = await import('./workspaceRefresh');
  const scope = workspace.chatScope(await workspace.getWorkspaceSnapshot());
  await expect(refreshModeration(scope, 'channel-general')).resolves.toMatchObject({
    conversation: { id: 'channel-general' },
  });
  const cases: [string, typeof scope, string][] = [
    ['another workspace', { ...scope, workspaceId: 'workspace-elsewhere' }, 'channel-general'],
    ['a deleted channel', scope, 'channel-deleted'],
  ];
  for (const [what, asked, conversationId] of cases) {
    await expect(refreshModeration(asked, conversationId), what).rejects.toThrow(
      'The workspace or conversation changed.',
    );
  }
});

it('re-reads the committed Brivets for a turn without reading the journal or publishing the workspace', async () => {
  const { workspace, store, host } = await desktopWorkspace();
  const { refreshWorkspace } = await import('./workspaceRefresh');
  const shown = await workspace.getWorkspaceSnapshot();
  const published = workspace.workspaceStore.getState().snapshot;
  const previewReads = host.callsOf('chat_history_previews').length;
  // Another window committed a change this page has not seen.
  const latest = store.repositories.get('brivet-hermes')!.at(-1)!;
  store.handlers.brivet_version_save!({
    brivet: { ...latest.brivet, title: 'Renamed' },
    expected: latest.commit,
    message: 'x',
  });

  const fresh = await refreshWorkspace(workspace.chatScope(shown));

  expect(fresh.brivets.find((brivet) => brivet.id === 'brivet-hermes')?.title).toBe('Renamed');
  expect(fresh.conversations.map((conversation) => conversation.id)).toEqual(
    shown.conversations.map((conversation) => conversation.id),
  );
  expect(host.callsOf('chat_history_previews')).toHaveLength(previewReads);
  // The shown workspace follows the sync's write of the stored workspace, not a publish of the turn's own.
  await Promise.resolve();
  const followed = workspace.workspaceStore.getState().snapshot;
  expect(followed).not.toBe(published);
  expect(followed?.brivets.find((brivet) => brivet.id === 'brivet-hermes')?.title).toBe('Renamed');
});

it('shares one sync among the turns that ask before it starts, and syncs again for a turn that asks while it runs', async () => {
  const { workspace, store, host } = await desktopWorkspace();
  const { refreshWorkspace } = await import('./workspaceRefresh');
  const scope = workspace.chatScope(await workspace.getWorkspaceSnapshot());
  const syncs = () => host.callsOf('brivet_versions_sync').length;
  const before = syncs();

  await Promise.all([refreshWorkspace(scope), refreshWorkspace(scope), refreshWorkspace(scope)]);
  expect(syncs() - before).toBe(1);

  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  const sync = store.handlers.brivet_versions_sync!;
  host.handlers.brivet_versions_sync = async (args) => {
    await held;
    return sync(args);
  };
  const running = refreshWorkspace(scope);
  await vi.waitFor(() => expect(syncs() - before).toBe(2));
  const later = refreshWorkspace(scope);
  release();
  await Promise.all([running, later]);
  expect(syncs() - before).toBe(3);
});

it('lets a turn take a sync begun after its event moments ago, unless the stored workspace changed since', async () => {
  const { workspace, host } = await desktopWorkspace();
  const { refreshWorkspace } = await import('./workspaceRefresh');
  const scope = workspace.chatScope(await workspace.getWorkspaceSnapshot());
  const syncs = () => host.callsOf('brivet_versions_sync').length;
  let now = Date.parse('2026-12-18T10:00:00.000Z');
  vi.spyOn(Date, 'now').mockImplementation(() => now);
  try {
    const sent = now;
    await refreshWorkspace(scope); // the send's own, beside its save
    const before = syncs();
    await refreshWorkspace(scope, sent);
    expect(syncs(), 'the turn of that send').toBe(before);

    await refreshWorkspace(scope, sent + 1);
    expect(syncs(), 'an event sent after the sync began').toBe(before + 1);

    const state = workspace.loadWorkspace();
    state.workspace.name = 'Renamed';
    workspace.saveWorkspace(state);
    await refreshWorkspace(scope, sent);
    expect(syncs(), 'after a write of the stored workspace').toBe(before + 2);

    now += 1_001;
    await refreshWorkspace(scope, sent);
    expect(syncs(), 'a second later').toBe(before + 3);
  } finally {
    vi.restoreAllMocks();
  }
});
