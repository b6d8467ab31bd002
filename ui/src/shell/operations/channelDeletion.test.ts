import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { chatScope } from '../../areas/data/workspace/scope';
import { conversation, snapshotWith } from '../testing/snapshotFixture';
import { chatDraftKey, deleteChannelWithHistory, type ChannelDeletionPorts } from './channelDeletion';

const owned = conversation('channel-design', 'channel', 'design', {
  participantIds: ['human-avery', 'brivet-hermes'],
  memberRoles: { 'human-avery': 'owner', 'brivet-hermes': 'member' },
});
const joined = conversation('channel-ops', 'channel', 'ops', {
  memberRoles: { 'human-avery': 'member' },
});
const snapshot = snapshotWith({ conversations: [owned, joined, conversation('dm-1', 'dm', 'Hermes')] });
const scope = chatScope(snapshot);
const image = { id: 'a'.repeat(64), mimeType: 'image/png' as const, byteLength: 3 };

function message(id: string, extra: Partial<LocalChatMessage> = {}): LocalChatMessage {
  return {
    id,
    conversationId: owned.id,
    senderId: 'human-avery',
    body: `body ${id}`,
    createdAt: '2026-08-05T10:00:00.000Z',
    status: 'complete',
    ...extra,
  };
}

function ports(journal: LocalChatMessage[]) {
  return {
    readJournal: vi.fn(async () => journal),
    saveDeletions: vi.fn(async () => {}),
    deleteImage: vi.fn(async (_scope, _conversationId, messageId: string) => {
      if (messageId === 'm2') throw new Error('gone already');
    }),
    deleteChannel: vi.fn(async () => {}),
  } satisfies ChannelDeletionPorts;
}

beforeEach(() => localStorage.clear());

describe('deleting a channel', () => {
  it.each([
    ['a channel the owner only belongs to', joined.id],
    ['a direct message', 'dm-1'],
    ['a channel that is gone', 'channel-gone'],
  ])('refuses %s before touching anything', async (_, id) => {
    const deletion = ports([]);
    await expect(deleteChannelWithHistory(snapshot, id, deletion)).rejects.toThrow(
      'Only channel owners and admins can delete this channel.',
    );
    expect(deletion.readJournal).not.toHaveBeenCalled();
    expect(deletion.deleteChannel).not.toHaveBeenCalled();
  });

  it('refuses while a reply is still working, and writes nothing', async () => {
    const deletion = ports([message('m1'), message('m2', { status: 'working' })]);
    await expect(deleteChannelWithHistory(snapshot, owned.id, deletion)).rejects.toThrow(
      'Stop the active reply before deleting this channel.',
    );
    expect(deletion.saveDeletions).not.toHaveBeenCalled();
    expect(deletion.deleteChannel).not.toHaveBeenCalled();
  });

  it('marks the remaining messages deleted in one batch, removes their images, the draft and the channel', async () => {
    localStorage.setItem(chatDraftKey(scope, owned.id), '"half a thought"');
    const journal = [
      message('m0', { deleted: true, body: '', deletion: { actorId: 'human-avery', requestId: 'earlier' } }),
      message('m1', { error: 'The reply failed. Please try again.', status: 'failed', images: [{ media: image }] }),
      message('m2', { images: [{ media: image, alt: 'chart' }] }),
      // A reply left working by an earlier run reads back as interrupted; it is deleted like the rest.
      message('m3', { status: 'interrupted' }),
    ];
    const deletion = ports(journal);
    await deleteChannelWithHistory(snapshot, owned.id, deletion);

    const [batchScope, batch] = deletion.saveDeletions.mock.calls[0] as unknown as [unknown, LocalChatMessage[]];
    expect(batchScope).toEqual(scope);
    expect(batch.map((deleted) => deleted.id)).toEqual(['m1', 'm2', 'm3']);
    const requestId = batch[0]?.deletion?.requestId;
    expect(requestId).toMatch(/^[0-9a-f-]{36}$/);
    for (const deleted of batch) {
      expect(deleted).toMatchObject({ body: '', deleted: true, deletion: { actorId: 'human-avery', requestId } });
      expect(deleted).not.toHaveProperty('error');
      expect(deleted).not.toHaveProperty('images');
    }
    expect(deletion.deleteImage.mock.calls.map((call) => call[2])).toEqual(['m1', 'm2']);
    expect(localStorage.getItem(chatDraftKey(scope, owned.id))).toBeNull();
    expect(deletion.deleteChannel).toHaveBeenCalledWith(owned.id);
  });

  it('deletes an empty channel without a batch, still removing its draft', async () => {
    localStorage.setItem(chatDraftKey(scope, owned.id), '"draft"');
    const deletion = ports([message('m0', { deleted: true, body: '' })]);
    await deleteChannelWithHistory(snapshot, owned.id, deletion);
    expect(deletion.saveDeletions).not.toHaveBeenCalled();
    expect(localStorage.getItem(chatDraftKey(scope, owned.id))).toBeNull();
    expect(deletion.deleteChannel).toHaveBeenCalledOnce();
  });

  it('keeps the channel when the batch cannot be written', async () => {
    const deletion = ports([message('m1')]);
    deletion.saveDeletions.mockRejectedValueOnce(new Error('Local chat storage: journal lock is unavailable'));
    await expect(deleteChannelWithHistory(snapshot, owned.id, deletion)).rejects.toThrow('journal lock');
    expect(deletion.deleteChannel).not.toHaveBeenCalled();
  });

  it('names the draft key with the scope and conversation', () => {
    expect(chatDraftKey({ workspaceId: 'w', userId: 'u', apiOrigin: 'o' }, 'c')).toBe(
      'brivet.chat-draft.v1:["o","w","u","c"]',
    );
  });
});
