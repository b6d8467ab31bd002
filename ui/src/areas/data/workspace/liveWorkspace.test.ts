import { act, render } from '@testing-library/react';
import { createElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopWorkspace } from './testing/pages';

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

const KEY = 'brivet.workspace.local.v1';

async function loaded() {
  const page = await desktopWorkspace();
  page.host.handlers.chat_history_previews = () => ({
    'channel-product': { lastMessagePreview: 'Latest', updatedAt: '2026-09-01T00:00:00.000Z' },
  });
  await page.workspace.refreshWorkspace();
  return { ...page, state: () => page.workspace.workspaceStore.getState() };
}

/** Lets the derivation that follows a write run. */
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('loading', () => {
  it('holds nothing before the first load, then the synced snapshot with its previews', async () => {
    const { workspace } = await desktopWorkspace();
    workspace.loadWorkspace();
    await settled();
    expect(workspace.workspaceStore.getState()).toMatchObject({ snapshot: undefined, status: 'idle' });
    const loading = workspace.refreshWorkspace();
    expect(workspace.workspaceStore.getState().status).toBe('loading');
    await loading;
    const { snapshot, status, error } = workspace.workspaceStore.getState();
    expect([status, error]).toEqual(['ready', '']);
    expect(workspace.findChiefOfStaff(snapshot!)).toBeDefined();
  });

  it('keeps the shown snapshot when a load fails, shows the sentence, and clears it on the next success', async () => {
    const { workspace, host, store, state } = await loaded();
    const shown = state().snapshot;
    host.handlers.brivet_versions_sync = () => {
      throw 'Brivet history is busy. Restart the app and try again.';
    };
    await workspace.refreshWorkspace();
    expect(state()).toMatchObject({
      status: 'failed',
      error: 'Brivet history is busy. Restart the app and try again.',
    });
    expect(state().snapshot).toBe(shown);
    host.handlers.brivet_versions_sync = store.handlers.brivet_versions_sync!;
    await workspace.refreshWorkspace();
    expect(state()).toMatchObject({ status: 'ready', error: '' });
  });

  it('shows the snapshot of any caller of getWorkspaceSnapshot', async () => {
    const { workspace, store, state } = await loaded();
    const hermes = store.repositories.get('brivet-hermes')!.at(-1)!;
    store.handlers.brivet_version_save!({
      brivet: { ...hermes.brivet, title: 'Renamed' },
      expected: hermes.commit,
      message: 'x',
    });
    await workspace.getWorkspaceSnapshot();
    expect(state().snapshot!.brivets.find((brivet) => brivet.id === 'brivet-hermes')?.title).toBe('Renamed');
  });
});

describe('after the first load', () => {
  it('shows direct edits and chained changes, with the loaded previews and unchanged parts kept as they were', async () => {
    const { workspace, state } = await loaded();
    const before = state().snapshot!;
    const channel = await workspace.createChannel('design');
    await settled();
    const after = state().snapshot!;
    expect(after.conversations.map((c) => c.id)).toContain(channel.id);
    expect(after.conversations.find((c) => c.id === 'channel-product')?.lastMessagePreview).toBe('Latest');
    expect(after.brivets).toBe(before.brivets);
    expect(after.orgChart).toBe(before.orgChart);

    await workspace.setWorkspaceModerator('brivet-hermes', true);
    await settled();
    expect(state().snapshot!.workspace.moderatorIds).toEqual(['brivet-hermes']);

    const dm = await workspace.openDirectMessage('brivet-hermes', after);
    await settled();
    expect(state().snapshot!.conversations.map((c) => c.id)).toContain(dm.id);
  });

  it('derives again when another window writes the workspace or a DM index, and ignores other keys', async () => {
    const { workspace, state } = await loaded();
    const other = JSON.parse(localStorage.getItem(KEY)!);
    other.state.workspace.name = 'Renamed elsewhere';
    localStorage.setItem(KEY, JSON.stringify(other));
    const storage = (key: string) => new StorageEvent('storage', { key, storageArea: localStorage });

    window.dispatchEvent(storage('brivet-ui-view'));
    await settled();
    expect(state().snapshot!.workspace.name).toBe('Brivet');
    window.dispatchEvent(storage(KEY));
    await settled();
    expect(state().snapshot!.workspace.name).toBe('Renamed elsewhere');

    const scope = workspace.chatScope(state().snapshot!);
    const thread = { id: 'dm-elsewhere', kind: 'dm', name: 'Jordan', participantIds: ['human-avery', 'brivet-hermes'] };
    localStorage.setItem(workspace.directMessageIndexKey(scope), JSON.stringify([thread]));
    window.dispatchEvent(storage(workspace.directMessageIndexKey(scope)));
    await settled();
    expect(state().snapshot!.conversations.map((c) => c.id)).toContain('dm-elsewhere');
  });

  it('shows what the conversation view last showed until the journal holds something newer', async () => {
    const { workspace, host, state } = await loaded();
    const general = () => state().snapshot!.conversations.find((c) => c.id === 'channel-general')!;
    expect(general().unreadCount).toBe(2);
    // The journal previews a failed reply by its state; the view by the question before it.
    host.handlers.chat_history_previews = () => ({
      'channel-general': { lastMessagePreview: 'Empty message', updatedAt: '2026-09-01T00:01:00.000Z' },
    });
    workspace.showConversationRead('channel-general', {
      lastMessagePreview: 'Is the build green?',
      updatedAt: '2026-09-01T00:00:00.000Z',
      seenUntil: '2026-09-01T00:01:00.000Z',
    });
    expect(general()).toMatchObject({ lastMessagePreview: 'Is the build green?', unreadCount: 0 });
    await workspace.refreshWorkspace();
    expect(general()).toMatchObject({ lastMessagePreview: 'Is the build green?', unreadCount: 0 });
    // Read stays read after a reload of the page.
    expect(
      workspace.getLocalWorkspaceSnapshot().conversations.find((c) => c.id === 'channel-general')?.unreadCount,
    ).toBe(0);

    host.handlers.chat_history_previews = () => ({
      'channel-general': { lastMessagePreview: 'A later reply', updatedAt: '2026-09-01T00:02:00.000Z' },
    });
    await workspace.refreshWorkspace();
    expect(general().lastMessagePreview).toBe('A later reply');
  });

  it('counts a message saved where no view shows it, once, and shows it as the preview', async () => {
    const { workspace, state } = await loaded();
    const scope = workspace.chatScope(state().snapshot!);
    const product = () => state().snapshot!.conversations.find((c) => c.id === 'channel-product')!;
    const message = (id: string, senderId = 'brivet-hermes') => ({
      id,
      conversationId: 'channel-product',
      senderId,
      body: `Reply ${id}`,
      createdAt: '2026-09-02T00:00:00.000Z',
      status: 'complete' as const,
      role: 'assistant' as const,
    });
    const preview = (text: string) => ({ lastMessagePreview: text, updatedAt: '2026-09-02T00:00:00.000Z' });
    expect(product().unreadCount).toBe(0);
    workspace.noteSavedMessage(scope, message('a'), preview('Reply a'));
    await settled();
    expect(product()).toMatchObject({ unreadCount: 1, lastMessagePreview: 'Reply a' });

    // None of these is one more message the person has not seen.
    workspace.noteSavedMessage(scope, message('a'), preview('Reply a'));
    workspace.noteSavedMessage(scope, message('own', scope.userId), preview('Mine'));
    workspace.noteSavedMessage(scope, message('working'), undefined);
    workspace.noteSavedMessage({ ...scope, workspaceId: 'elsewhere' }, message('other'), preview('Other'));
    const release = workspace.showingConversation('channel-product');
    workspace.noteSavedMessage(scope, message('shown'), preview('Shown'));
    release();
    await settled();
    expect(product()).toMatchObject({ unreadCount: 1, lastMessagePreview: 'Reply a' });
    expect(
      workspace.getLocalWorkspaceSnapshot().conversations.find((c) => c.id === 'channel-product')?.unreadCount,
    ).toBe(1);
  });

  it('counts a reply that completes after the view showed it working and was left', async () => {
    const { workspace, state } = await loaded();
    const scope = workspace.chatScope(state().snapshot!);
    const general = () => state().snapshot!.conversations.find((c) => c.id === 'channel-general')!;
    // The view showed the question and the reply still working, both sent at 00:01.
    workspace.showConversationRead('channel-general', {
      lastMessagePreview: 'Is the build green?',
      updatedAt: '2026-09-01T00:01:00.000Z',
      seenUntil: '2026-09-01T00:01:00.000Z',
    });
    await settled();
    expect(general()).toMatchObject({ unreadCount: 0, lastMessagePreview: 'Is the build green?' });
    workspace.noteSavedMessage(
      scope,
      {
        id: 'reply',
        conversationId: 'channel-general',
        senderId: 'brivet-persephone',
        body: 'Green.',
        createdAt: '2026-09-01T00:01:00.000Z',
        status: 'complete',
        role: 'assistant',
      },
      { lastMessagePreview: 'Green.', updatedAt: '2026-09-01T00:01:00.000Z' },
    );
    await settled();
    expect(general()).toMatchObject({ unreadCount: 1, lastMessagePreview: 'Green.' });
  });

  it('reports a stored workspace it can no longer read, and keeps showing the last one', async () => {
    const { state } = await loaded();
    const shown = state().snapshot;
    localStorage.setItem(KEY, JSON.stringify({ version: 2 }));
    window.dispatchEvent(new StorageEvent('storage', { key: KEY, storageArea: localStorage }));
    await settled();
    expect(state()).toMatchObject({
      status: 'failed',
      error: 'Local workspace could not be read. Existing data has been preserved.',
    });
    expect(state().snapshot).toBe(shown);
  });

  it('loads again after a Brivet’s settings were saved, and tells the settings listeners', async () => {
    const { workspace, host } = await loaded();
    const listener = vi.fn();
    const stop = workspace.subscribeBrivetSettings(listener);
    const syncs = host.callsOf('brivet_versions_sync').length;
    workspace.notifyBrivetSettingsSaved();
    expect(listener).toHaveBeenCalledOnce();
    await vi.waitFor(() => expect(host.callsOf('brivet_versions_sync')).toHaveLength(syncs + 1));
    stop();
    workspace.notifyBrivetSettingsSaved();
    expect(listener).toHaveBeenCalledOnce();
  });
});

it('renders a view again only when the part it selects changes', async () => {
  const { workspace } = await loaded();
  const renders = vi.fn();
  function BrivetCount() {
    const brivets = workspace.useWorkspace((state) => state.snapshot?.brivets);
    renders();
    return createElement('output', null, brivets?.length);
  }
  const view = render(createElement(BrivetCount));
  expect(view.container.textContent).toBe('3');
  await act(async () => {
    await workspace.createChannel('design');
    await settled();
  });
  expect(renders).toHaveBeenCalledOnce();
  await act(async () => {
    const state = workspace.loadWorkspace();
    state.brivets.pop();
    workspace.saveWorkspace(state);
    await settled();
  });
  expect(view.container.textContent).toBe('2');
  expect(renders).toHaveBeenCalledTimes(2);
});
