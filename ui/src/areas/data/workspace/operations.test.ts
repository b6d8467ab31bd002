import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { desktopWorkspace, previewWorkspace, storedRecord } from './testing/pages';
import type { Conversation } from './types';

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

const OWNER = 'human-avery';

describe('channels', () => {
  it('creates, invites, removes and deletes, refusing what the owner may not do', async () => {
    const workspace = await previewWorkspace();
    workspace.loadWorkspace();
    await expect(workspace.createChannel('bad name')).rejects.toThrow(
      'Use 1–80 letters, numbers, hyphens, or underscores for the channel name.',
    );
    await expect(workspace.createChannel('x'.repeat(81))).rejects.toThrow('Use 1–80');
    await expect(workspace.createChannel(' GENERAL ')).rejects.toThrow('A channel with that name already exists.');
    const channel = await workspace.createChannel(' Ünïcode_Ops-2 ');
    expect(channel).toMatchObject({
      kind: 'channel',
      name: 'ünïcode_ops-2',
      participantIds: [OWNER],
      memberRoles: { [OWNER]: 'owner' },
    });
    expect(channel.id).toMatch(/^channel-[0-9a-f-]{36}$/);
    expect(storedRecord().state.messages?.[channel.id]).toEqual([]);

    await expect(workspace.inviteToChannel(channel.id, 'nobody')).rejects.toThrow(
      'This participant is no longer in the workspace.',
    );
    expect((await workspace.inviteToChannel(channel.id, 'brivet-hermes')).memberRoles).toEqual({
      [OWNER]: 'owner',
      'brivet-hermes': 'member',
    });
    expect((await workspace.inviteToChannel(channel.id, 'brivet-hermes')).participantIds).toEqual([
      OWNER,
      'brivet-hermes',
    ]);
    await expect(workspace.removeChannelMember(channel.id, OWNER)).rejects.toThrow(
      'Only channel owners or admins can remove eligible members.',
    );
    expect((await workspace.removeChannelMember(channel.id, 'brivet-hermes')).participantIds).toEqual([OWNER]);

    // A channel the owner only belongs to as a member.
    const state = workspace.loadWorkspace();
    const product = state.conversations.find((c) => c.id === 'channel-product')!;
    product.memberRoles = { [OWNER]: 'member', 'brivet-hermes': 'owner' };
    state.organizationGroups = [
      {
        id: 'org-group-1',
        kind: 'pod',
        name: 'Pod',
        bounds: { x: 0, y: 0, width: 1, height: 1 },
        memberIds: [],
        channelId: channel.id,
      },
    ];
    workspace.saveWorkspace(state);
    await expect(workspace.inviteToChannel('channel-product', 'human-jordan')).rejects.toThrow(
      'Only channel owners and admins can invite members.',
    );
    await expect(workspace.deleteChannel('channel-product')).rejects.toThrow(
      'Only channel owners and admins can delete this channel.',
    );
    await workspace.deleteChannel(channel.id);
    const after = storedRecord().state;
    expect(after.conversations.some((c) => c.id === channel.id)).toBe(false);
    expect(after.messages).not.toHaveProperty(channel.id);
    expect(after.organizationGroups?.[0]).not.toHaveProperty('channelId');
  });
});

describe('direct messages and threads', () => {
  it('opens DMs once, hides the seed samples, and names threads', async () => {
    const { workspace } = await desktopWorkspace();
    const snapshot = await workspace.getWorkspaceSnapshot();
    await expect(workspace.openDirectMessage(OWNER, snapshot)).rejects.toThrow('Choose a human or agent to message.');
    await expect(workspace.openDirectMessage('ghost', snapshot)).rejects.toThrow('Choose a human or agent to message.');
    const dm = await workspace.openDirectMessage('brivet-hermes', snapshot);
    expect(dm).toMatchObject({
      id: 'dm-brivet-hermes',
      kind: 'dm',
      name: 'Hermes',
      participantIds: [OWNER, 'brivet-hermes'],
    });
    expect(await workspace.openDirectMessage('brivet-hermes', snapshot)).toEqual(dm);

    // The samples' DMs are hidden: none is handed out only to vanish from the index.
    const scope = workspace.chatScope(snapshot);
    for (const sample of ['human-jordan', 'brivet-persephone']) {
      await expect(workspace.openDirectMessage(sample, snapshot)).rejects.toThrow(
        'Choose a human or agent to message.',
      );
    }
    expect(workspace.readDirectMessageIndex(scope).map((c) => c.id)).toEqual(['dm-brivet-hermes']);

    const first = await workspace.createDirectMessageThread(dm.id, snapshot);
    const second = await workspace.createDirectMessageThread(dm.id, snapshot, '  Plans  ');
    const third = await workspace.createDirectMessageThread(dm.id, snapshot);
    expect([first.name, second.name, third.name]).toEqual(['Conversation 1', 'Plans', 'Conversation 3']);
    expect(third).toMatchObject({ kind: 'dm', parentConversationId: dm.id, participantIds: dm.participantIds });
    await expect(workspace.createDirectMessageThread(dm.id, snapshot, 'x'.repeat(121))).rejects.toThrow(
      'Use a thread name between 1 and 120 characters.',
    );
    await expect(workspace.createDirectMessageThread(first.id, snapshot)).rejects.toThrow(
      'Only a participant can start a thread in this DM.',
    );
    await expect(workspace.createDirectMessageThread('channel-general', snapshot)).rejects.toThrow(
      'Only a participant can start a thread in this DM.',
    );
    await expect(
      workspace.createDirectMessageThread(dm.id, { ...snapshot, workspace: { ...snapshot.workspace, id: 'other' } }),
    ).rejects.toThrow('The workspace changed. Open this DM again.');

    expect(await workspace.renameDirectMessageThread(first.id, ' Renamed ', scope)).toMatchObject({
      id: first.id,
      name: 'Renamed',
    });
    await expect(workspace.renameDirectMessageThread(first.id, ' ', scope)).rejects.toThrow(
      'Use a thread name between 1 and 120 characters.',
    );
    await expect(workspace.renameDirectMessageThread(dm.id, 'x', scope)).rejects.toThrow(
      'Only a participant can rename this DM thread.',
    );
    await expect(workspace.renameDirectMessageThread(first.id, 'x', { ...scope, userId: 'someone' })).rejects.toThrow(
      'The workspace changed. Open this DM again.',
    );
    const shown = await workspace.getWorkspaceSnapshot();
    expect(shown.conversations.filter((c) => c.parentConversationId === dm.id).map((c) => c.name)).toEqual([
      'Renamed',
      'Plans',
      'Conversation 3',
    ]);
  });

  it('opens the org-chart thread with the chief once', async () => {
    const { workspace } = await desktopWorkspace();
    const snapshot = await workspace.getWorkspaceSnapshot();
    const chief = workspace.findChiefOfStaff(snapshot)!;
    const first = await workspace.openOrganizationChartThread(snapshot);
    const second = await workspace.openOrganizationChartThread(snapshot);
    expect(first.parent.id).toBe(`dm-${chief.id}`);
    expect(first.thread).toMatchObject({
      name: 'Org chart',
      purpose: 'org-chart',
      parentConversationId: first.parent.id,
    });
    expect(second.thread.id).toBe(first.thread.id);
    await expect(
      workspace.openOrganizationChartThread({
        ...snapshot,
        workspace: { ...snapshot.workspace, chiefOfStaffId: undefined },
      }),
    ).rejects.toThrow('Appoint a Chief of Staff to start this conversation.');
    await expect(
      workspace.openOrganizationChartThread({ ...snapshot, me: { ...snapshot.me, id: 'human-other' } }),
    ).rejects.toThrow('The workspace changed. Reopen the organization chart.');
  });

  it('opens one DM per pair of Brivets, named in argument order', async () => {
    const { workspace } = await desktopWorkspace();
    const { conversation, snapshot } = await workspace.openBrivetDirectMessage('brivet-persephone', 'brivet-hermes');
    expect(conversation).toMatchObject({
      id: 'agent-dm-brivet-hermes-brivet-persephone',
      name: 'Persephone ↔ Hermes',
      participantIds: ['brivet-hermes', 'brivet-persephone'],
    });
    expect(snapshot.conversations.some((c) => c.id === conversation.id)).toBe(true);
    expect((await workspace.openBrivetDirectMessage('brivet-hermes', 'brivet-persephone')).conversation).toEqual(
      conversation,
    );
    await expect(workspace.openBrivetDirectMessage('brivet-hermes', 'brivet-hermes')).rejects.toThrow(
      'Choose another Brivet in this workspace.',
    );
    await expect(workspace.openBrivetDirectMessage('brivet-hermes', OWNER)).rejects.toThrow(
      'Choose another Brivet in this workspace.',
    );
  });

  it.each<[string, Partial<Conversation>[], string]>([
    [
      'a thread whose parent is a channel',
      [{ id: 'dm-thread-1', kind: 'dm', participantIds: [], parentConversationId: 'channel-general' }],
      'A saved DM thread has an invalid parent. Existing history has been preserved.',
    ],
    [
      'a thread of another kind than its parent',
      [{ id: 'dm-thread-1', kind: 'dm', participantIds: [], parentConversationId: 'gdm-launch' }],
      'A saved DM thread has an invalid parent. Existing history has been preserved.',
    ],
    [
      'a group DM without parent',
      [{ id: 'gdm-2', kind: 'group-dm', participantIds: [OWNER] }],
      'Local conversation index could not be read. Existing data has been preserved.',
    ],
    [
      'an empty parent id',
      [{ id: 'dm-x', kind: 'dm', participantIds: [OWNER], parentConversationId: '' }],
      'Local conversation index could not be read. Existing data has been preserved.',
    ],
  ])('refuses a DM index with %s', async (_, entries, sentence) => {
    const workspace = await previewWorkspace();
    const scope = workspace.localWorkspaceScope();
    localStorage.setItem(workspace.directMessageIndexKey(scope), JSON.stringify(entries));
    expect(() => workspace.getLocalWorkspaceSnapshot()).toThrow(sentence);
  });

  it('drops hidden seed DMs from the index and writes it back', async () => {
    const workspace = await previewWorkspace();
    const scope = workspace.localWorkspaceScope();
    const key = workspace.directMessageIndexKey(scope);
    const dm = (other: string) => ({
      id: `dm-${other}`,
      kind: 'dm',
      name: other,
      participantIds: [OWNER, other],
      unreadCount: 0,
      lastMessagePreview: '',
      updatedAt: '',
    });
    localStorage.setItem(key, JSON.stringify([dm('brivet-persephone'), dm('brivet-hermes')]));
    expect(workspace.getLocalWorkspaceSnapshot().conversations.map((c) => c.id)).toContain('dm-brivet-hermes');
    expect(JSON.parse(localStorage.getItem(key)!).map((c: Conversation) => c.id)).toEqual(['dm-brivet-hermes']);
  });
});

describe('the derived snapshot', () => {
  it('shows what the owner may see, with journal previews and the channels of managed Brivets', async () => {
    const { workspace, host } = await desktopWorkspace();
    host.handlers.chat_history_previews = () => ({
      'channel-product': { lastMessagePreview: 'Latest', updatedAt: '2026-09-01T00:00:00.000Z' },
    });
    const state = workspace.loadWorkspace();
    state.conversations.push({
      id: 'channel-secret',
      kind: 'channel',
      name: 'secret',
      participantIds: ['brivet-hermes'],
      unreadCount: 0,
      lastMessagePreview: '',
      updatedAt: '',
    });
    workspace.saveWorkspace(state);
    const snapshot = await workspace.getWorkspaceSnapshot();
    expect(snapshot.conversations.map((c) => c.id)).toEqual(['channel-general', 'channel-product', 'gdm-launch']);
    expect(snapshot.conversations[1]).toMatchObject({
      lastMessagePreview: 'Latest',
      updatedAt: '2026-09-01T00:00:00.000Z',
    });
    expect(snapshot.brivetChannels['brivet-hermes']?.map((c) => c.id)).toEqual(['channel-product', 'channel-secret']);
    expect(snapshot.brivetChannels['brivet-persephone']).toEqual([
      { id: 'channel-general', name: 'general', description: 'Company-wide conversation for humans and Brivets.' },
      { id: 'channel-product', name: 'product', description: 'Roadmap decisions and the feel of the workspace.' },
    ]);
  });
});

describe('moderators, the chief and Zeus mode', () => {
  it('sets moderators, and the chief’s own role through its flag', async () => {
    const { workspace } = await desktopWorkspace();
    const chief = workspace.findChiefOfStaff(await workspace.getWorkspaceSnapshot())!;
    await workspace.setWorkspaceModerator('brivet-hermes', true);
    await workspace.setWorkspaceModerator(chief.id, false);
    let stored = storedRecord().state.workspace;
    expect(stored).toMatchObject({ moderatorIds: ['brivet-hermes'], chiefModerates: false });
    expect(workspace.workspaceModeratorIds(stored)).toEqual(['brivet-hermes']);
    await workspace.setWorkspaceModerator('brivet-hermes', false);
    await workspace.setWorkspaceModerator(chief.id, true);
    stored = storedRecord().state.workspace;
    expect(workspace.workspaceModeratorIds(stored)).toEqual([chief.id]);
    await expect(workspace.setWorkspaceModerator('ghost', true)).rejects.toThrow(
      'Only the workspace owner can change moderator roles.',
    );
  });

  it('hands the chief role over: the new chief takes the old one’s place and reports', async () => {
    const { workspace } = await desktopWorkspace();
    const chief = workspace.findChiefOfStaff(await workspace.getWorkspaceSnapshot())!;
    await workspace.appointChiefOfStaff(chief.id);
    // Hermes reports to the chief; appointing it makes it report to the owner.
    await workspace.appointChiefOfStaff('brivet-hermes');
    const state = workspace.loadWorkspace();
    const managerOf = (id: string) => state.orgChart.find((entry) => entry.id === id)?.managerId;
    expect(state.workspace.chiefOfStaffId).toBe('brivet-hermes');
    expect([managerOf('brivet-hermes'), managerOf(chief.id), managerOf('brivet-persephone')]).toEqual([
      OWNER,
      'brivet-hermes',
      'brivet-hermes',
    ]);
    await expect(workspace.appointChiefOfStaff('ghost')).rejects.toThrow(
      'Only the Chief of staff’s human manager can appoint a replacement.',
    );
  });

  it('switches Zeus mode for a Brivet the owner manages, after checking scope and signal', async () => {
    const { workspace } = await desktopWorkspace();
    const snapshot = await workspace.getWorkspaceSnapshot();
    const scope = workspace.chatScope(snapshot);
    await workspace.setBrivetZeusMode(scope, 'brivet-hermes', true);
    expect(storedRecord().state.workspace.zeusModeBrivetIds).toEqual(['brivet-hermes']);
    await expect(
      workspace.setBrivetZeusMode({ ...scope, workspaceId: 'other' }, 'brivet-hermes', false),
    ).rejects.toThrow('The workspace changed. Open the Brivet again.');
    await expect(workspace.setBrivetZeusMode(scope, 'brivet-ghost', true)).rejects.toThrow(
      'Only a hierarchical manager can change Zeus mode.',
    );
    const controller = new AbortController();
    controller.abort();
    await expect(workspace.setBrivetZeusMode(scope, 'brivet-hermes', false, controller.signal)).rejects.toMatchObject({
      name: 'AbortError',
      message: 'Reply stopped.',
    });
    await workspace.setBrivetZeusMode(scope, 'brivet-hermes', false);
    expect(storedRecord().state.workspace.zeusModeBrivetIds).toEqual([]);
  });
});

it('imports the legacy messages of a conversation into its journal once', async () => {
  const workspace = await previewWorkspace();
  const snapshot = workspace.getLocalWorkspaceSnapshot();
  const state = workspace.loadWorkspace();
  state.messages!['channel-general']!.push({
    id: 'msg-9',
    conversationId: 'channel-general',
    senderId: 'brivet-persephone',
    body: 'still going',
    createdAt: '2026-08-05T16:24:00.000Z',
    status: 'working',
  });
  workspace.saveWorkspace(state);
  await workspace.importLegacyHistory(snapshot, 'channel-general');
  await workspace.importLegacyHistory(snapshot, 'channel-general');
  const { messages } = await workspace.getConversationMessages('channel-general', workspace.chatScope(snapshot));
  expect(messages.map(({ id, role, status }) => [id, role, status])).toEqual([
    ['msg-1', 'user', 'sent'],
    ['msg-2', 'assistant', 'complete'],
    ['msg-9', 'assistant', 'interrupted'],
  ]);
});

it('imports a long legacy history in batches, in stored order, telling how far it has come', async () => {
  const workspace = await previewWorkspace();
  const snapshot = workspace.getLocalWorkspaceSnapshot();
  const state = workspace.loadWorkspace();
  state.messages!['channel-product'] = Array.from({ length: 450 }, (_, index) => ({
    id: `old-${index}`,
    conversationId: 'channel-product',
    senderId: 'brivet-hermes',
    body: `note ${index}`,
    createdAt: new Date(Date.UTC(2025, 0, 1, 0, index)).toISOString(),
    status: 'complete' as const,
  }));
  workspace.saveWorkspace(state);
  const progress: string[] = [];
  await workspace.importLegacyHistory(snapshot, 'channel-product', ({ saved, total }) =>
    progress.push(`${saved}/${total}`),
  );
  expect(progress).toEqual(['0/450', '200/450', '400/450', '450/450']);
  const { messages } = await workspace.getConversationMessages('channel-product', workspace.chatScope(snapshot));
  expect(messages.map((message) => message.id)).toEqual(Array.from({ length: 450 }, (_, index) => `old-${index}`));
});
