import { describe, expect, it } from 'vitest';
import type { LocalChatMessage } from '../../data/journal/records';
import { BrivetChatSession } from './session';
import { fakeJournal } from './testing/fakeDependencies';
import {
  ana,
  avery,
  context,
  general,
  jordan,
  message,
  scope,
  workspace,
} from '../../data/conversations/testing/fixtures';

interface Options {
  failTraces?: boolean;
  withoutBatch?: boolean;
  refreshed?: typeof general;
}

function deletingSession(initial: LocalChatMessage[], options: Options = {}) {
  const fake = fakeJournal({ initial });
  const batches: LocalChatMessage[][] = [];
  const tracesRemoved: string[][] = [];
  const dependencies = {
    ...fake.dependencies,
    ...(options.withoutBatch
      ? {}
      : {
          saveDeletions: async (_scope: unknown, messages: LocalChatMessage[]) => {
            batches.push(messages);
            fake.saved.push(...messages);
          },
        }),
    ...(options.refreshed ? { refreshModeration: async () => ({ workspace, conversation: options.refreshed! }) } : {}),
    deleteTraces: async (_scope: unknown, _conversationId: string, ids: string[]) => {
      if (options.failTraces) throw new Error('no traces');
      tracesRemoved.push(ids);
    },
  };
  const session = new BrivetChatSession(scope, general.id, dependencies);
  return { session, batches, tracesRemoved };
}

describe('owner deletion', () => {
  it('writes one batch with the audit, hides the messages and removes their traces', async () => {
    const mine = message({ body: 'mine' });
    const reply = message({ body: 'reply', senderId: ana.id, role: 'assistant', status: 'complete', error: 'x' });
    const kept = message({ body: 'kept' });
    const { session, batches, tracesRemoved } = deletingSession([mine, reply, kept]);
    await session.load();

    // The owner of the channel moderates it, so a Brivet's reply may go too.
    const owned = { ...general, memberRoles: { [avery.id]: 'owner' as const } };
    const deleted = await session.deleteMessages(context(owned), [mine.id, reply.id], 'ui:one');

    expect(deleted).toEqual([mine.id, reply.id]);
    expect(batches).toHaveLength(1);
    expect(batches[0]!.map((entry) => [entry.id, entry.body, entry.deleted, entry.deletion, 'error' in entry])).toEqual(
      [
        [mine.id, '', true, { actorId: avery.id, requestId: 'ui:one' }, false],
        [reply.id, '', true, { actorId: avery.id, requestId: 'ui:one' }, false],
      ],
    );
    expect(session.snapshot().messages.map((shown) => shown.id)).toEqual([kept.id]);
    expect(tracesRemoved).toEqual([[mine.id, reply.id]]);
    expect(session.snapshot().busy).toBe(false);
  });

  it.each([
    {
      name: 'a plain member deleting another member’s message',
      setup: () => [message({ body: 'theirs', senderId: jordan.id })],
      ids: (messages: LocalChatMessage[]) => [messages[0]!.id],
      sentence: 'Only moderators can delete other members’ messages.',
    },
    {
      name: 'a message still working',
      setup: () => [message({ body: '', senderId: avery.id, status: 'working' })],
      ids: (messages: LocalChatMessage[]) => [messages[0]!.id],
      sentence: 'A selected message changed before deletion.',
    },
    {
      name: 'an id the journal does not hold',
      setup: () => [message({ body: 'one' })],
      ids: () => ['missing'],
      sentence: 'A selected message changed before deletion.',
    },
    {
      name: 'a mix of deleted and present messages',
      setup: () => [
        message({ body: '', deleted: true, deletion: { actorId: avery.id, requestId: 'ui:old' } }),
        message({ body: 'here' }),
      ],
      ids: (messages: LocalChatMessage[]) => messages.map((entry) => entry.id),
      sentence: 'Some selected messages were already deleted. Refresh the message list.',
    },
    {
      name: 'more than one hundred ids',
      setup: () => [message({ body: 'one' })],
      ids: () => Array.from({ length: 101 }, (_, index) => `id-${index}`),
      sentence: 'Invalid message selection.',
    },
  ])('refuses $name and writes nothing', async ({ setup, ids, sentence }) => {
    const messages = setup();
    const { session, batches } = deletingSession(messages);
    await expect(session.deleteMessages(context(), ids(messages), 'ui:two')).rejects.toThrow(sentence);
    expect(batches).toEqual([]);
    expect(session.snapshot().busy).toBe(false);
  });

  it('answers a replayed request with its ids and writes nothing again', async () => {
    const mine = message({ body: 'mine' });
    const { session, batches } = deletingSession([mine]);
    await session.deleteMessages(context(), [mine.id], 'ui:same');
    await expect(session.deleteMessages(context(), [mine.id], 'ui:same')).resolves.toEqual([mine.id]);
    await expect(session.deleteMessages(context(), ['other'], 'ui:same')).rejects.toThrow(
      'This request ID was already used for another deletion.',
    );
    expect(batches).toHaveLength(1);
  });

  it('refuses someone who has left the conversation since the view was drawn', async () => {
    const mine = message({ body: 'mine' });
    const left = { ...general, participantIds: general.participantIds.filter((id) => id !== avery.id) };
    const { session } = deletingSession([mine], { refreshed: left });
    await expect(session.deleteMessages(context(), [mine.id], 'ui:x')).rejects.toThrow(
      'You do not have permission to moderate this conversation.',
    );
  });

  it('keeps the deletion when traces cannot be removed, and says so', async () => {
    const mine = message({ body: 'mine' });
    const { session, batches } = deletingSession([mine], { failTraces: true });
    await session.deleteMessages(context(), [mine.id], 'ui:t');
    expect(batches).toHaveLength(1);
    expect(session.snapshot().error).toBe(
      'Messages were deleted, but their saved request traces could not be removed.',
    );
  });

  it('deleteMessage reports its failure as the session error', async () => {
    const { session } = deletingSession([message({ body: 'mine' })], { withoutBatch: true });
    await session.load();
    await session.deleteMessage(context(), session.snapshot().messages[0]!.id);
    expect(session.snapshot().error).toBe('Message could not be deleted: Message moderation is unavailable.');
  });

  it('lets a workspace moderator delete in a channel', async () => {
    const theirs = message({ body: 'theirs', senderId: jordan.id });
    const { session, batches } = deletingSession([theirs]);
    const moderated = context(general, { workspace: { ...workspace, moderatorIds: [avery.id] } });
    await session.deleteMessages(moderated, [theirs.id], 'ui:m');
    expect(batches).toHaveLength(1);
  });
});
