import { describe, expect, it } from 'vitest';
import type { DeliveryReceipt } from '../../areas/data/conversations/types';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { deleteInBatches } from './selection/batchDeletion';
import type { DiscussionStatus } from '../../areas/behaviour/engine/discussionRules';
import {
  deletableMessageIds,
  discussionParentOf,
  messageLookup,
  newestPreview,
  queuedFor,
  replyTargetLine,
  retryableMessageIds,
} from './viewModel';

function message(id: string, fields: Partial<LocalChatMessage> = {}): LocalChatMessage {
  return {
    id,
    conversationId: 'c',
    senderId: 'me',
    body: id,
    createdAt: '2026-01-01T00:00:00.000Z',
    status: 'sent',
    ...fields,
  };
}

const conversation = {
  id: 'c',
  kind: 'channel' as const,
  name: 'c',
  participantIds: ['me', 'ana', 'bo'],
  unreadCount: 0,
  lastMessagePreview: '',
  updatedAt: '',
};

describe('conversation view rules', () => {
  it('lets a member delete only their own finished messages, a moderator any, a manager none', () => {
    const messages = [
      message('mine'),
      message('theirs', { senderId: 'ana' }),
      message('working', { status: 'working' }),
    ];
    expect(deletableMessageIds(messages, 'me', { mayView: true, managerView: false, moderates: false })).toEqual([
      'mine',
    ]);
    expect(deletableMessageIds(messages, 'me', { mayView: true, managerView: false, moderates: true })).toEqual([
      'mine',
      'theirs',
    ]);
    expect(deletableMessageIds(messages, 'me', { mayView: true, managerView: true, moderates: true })).toEqual([]);
  });

  it('offers a retry only on the last failed reply of each Brivet in the latest owner turn', () => {
    const messages = [
      message('old', { role: 'user', turnId: 't1' }),
      message('old-fail', { role: 'assistant', senderId: 'ana', turnId: 't1', status: 'failed' }),
      message('ask', { role: 'user', turnId: 't2' }),
      message('ana-1', { role: 'assistant', senderId: 'ana', turnId: 't2', status: 'failed' }),
      message('ana-2', { role: 'assistant', senderId: 'ana', turnId: 't2', status: 'interrupted' }),
      message('bo-1', { role: 'assistant', senderId: 'bo', turnId: 't2', status: 'complete' }),
      message('talk', { role: 'assistant', senderId: 'bo', turnId: 'discussion:x', status: 'failed' }),
    ];
    expect([...retryableMessageIds(messages, conversation, new Set(['ana', 'bo']))]).toEqual(['ana-2']);
  });

  it('previews the last message with words that was sent or completed, as people read it', () => {
    const at = (minute: number) => `2026-01-01T00:0${minute}:00.000Z`;
    const cases: [string, LocalChatMessage[], string | undefined][] = [
      ['nothing yet', [], undefined],
      [
        'a failed reply after the question',
        [
          message('ask', { body: 'Is  the\nbuild green?', createdAt: at(1) }),
          message('r', { role: 'assistant', body: '', status: 'failed', createdAt: at(2) }),
        ],
        'Is the build green?',
      ],
      [
        'a working reply that has words already',
        [
          message('ask', { createdAt: at(1) }),
          message('r', { role: 'assistant', body: 'So far', status: 'working', createdAt: at(2) }),
        ],
        'ask',
      ],
      [
        'a legacy reply stored as its action document',
        [
          message('r', {
            role: 'assistant',
            body: '{"action":"respond","body":"Done."}',
            status: 'complete',
            createdAt: at(1),
          }),
        ],
        'Done.',
      ],
    ];
    for (const [what, messages, text] of cases) {
      const preview = newestPreview(messages);
      expect(preview?.lastMessagePreview, what).toBe(text);
      // The newest message the view showed, whatever its state, bounds what the preview speaks for.
      if (preview) expect(preview.seenUntil, what).toBe(messages.at(-1)!.createdAt);
    }
  });

  it('bounds the preview by the latest time shown, stored with or without milliseconds', () => {
    const cases: [string[], string][] = [
      [['2026-01-01T00:00:01.500Z', '2026-01-01T00:00:01Z'], '2026-01-01T00:00:01.500Z'],
      [['2026-01-01T00:00:02Z', '2026-01-01T00:00:01.999Z'], '2026-01-01T00:00:02Z'],
      [['2026-01-01T00:00:03.000Z', '2026-01-01T00:00:03Z'], '2026-01-01T00:00:03Z'],
      [['2025-12-31T23:59:59Z', '2026-01-01T00:00:00Z'], '2026-01-01T00:00:00Z'],
    ];
    for (const [times, latest] of cases) {
      const messages = times.map((createdAt, index) => message(`m${index}`, { createdAt }));
      expect(newestPreview(messages)?.seenUntil, times.join(' then ')).toBe(latest);
    }
  });

  it('names the Brivets still queued for a message once each', () => {
    const receipt = (brivetId: string, status: DeliveryReceipt['status'], addressed = true): DeliveryReceipt => ({
      id: `${brivetId}-${status}`,
      eventId: 'e',
      messageId: 'm',
      brivetId,
      type: 'channel.message.created',
      addressed,
      status,
    });
    const names: Record<string, string> = { ana: 'Ana', bo: 'Bo' };
    const queued = queuedFor(
      [receipt('ana', 'queued'), receipt('ana', 'queued'), receipt('bo', 'queued', false), receipt('bo', 'evaluating')],
      (id) => names[id],
    );
    expect(queued.get('m')).toEqual(['Ana']);
  });

  it('reads a reply target as inside the open discussion until the message leaves it', () => {
    const open: DiscussionStatus = {
      id: 'd',
      rootId: 'root',
      flaggedBy: 'me',
      severity: 5,
      authorId: 'me',
      participantIds: ['ana'],
      messageIds: ['root', 'ana-reply'],
      replyLimit: 7,
    };
    const cases: [DiscussionStatus | undefined, string | undefined, string | undefined][] = [
      [open, undefined, undefined],
      [open, 'ana-reply', 'Replying in discussion'],
      [open, 'outside', 'Discussion ended'],
      [undefined, 'ana-reply', 'Discussion ended'],
      [{ ...open, id: 'next', rootId: 'other', messageIds: ['other'] }, 'ana-reply', 'Discussion ended'],
    ];
    for (const [discussion, target, line] of cases) expect(replyTargetLine(discussion, target)).toBe(line);
  });

  it('links a discussion reply to the message it answers while that message is listed', () => {
    const byId = messageLookup([message('root')]);
    const cases: [Partial<LocalChatMessage>, string | undefined][] = [
      [{ turnId: 'discussion:d', replyToMessageId: 'root' }, 'root'],
      [{ turnId: 'discussion:d', replyToMessageId: 'deleted' }, undefined],
      [{ turnId: 'discussion:d' }, undefined],
      [{ turnId: 'turn-1', replyToMessageId: 'root' }, undefined],
    ];
    for (const [fields, parent] of cases) expect(discussionParentOf(message('reply', fields), byId)?.id).toBe(parent);
  });
});

describe('batch deletion', () => {
  const ids = Array.from({ length: 250 }, (_, index) => `m${index}`);

  it('deletes 250 messages in calls of 100, 100 and 50', async () => {
    const calls: number[] = [];
    const outcome = await deleteInBatches(
      ids,
      async (batch) => void calls.push(batch.length),
      () => undefined,
    );
    expect(calls).toEqual([100, 100, 50]);
    expect(outcome).toEqual({ deleted: ids });
  });

  it('stops at a failed batch, counts what went and keeps the rest', async () => {
    let call = 0;
    const removed: string[] = [];
    const outcome = await deleteInBatches(
      ids,
      async () => {
        call += 1;
        if (call === 2) throw new Error('Brivet history is busy. Restart the app and try again.');
      },
      (batch) => removed.push(...batch),
    );
    expect(outcome.error).toBe('100 messages deleted. Brivet history is busy. Restart the app and try again.');
    expect(removed).toEqual(ids.slice(0, 100));
    expect(ids.length - outcome.deleted.length).toBe(150);
  });

  it('reports a first failure without a count, and stops after the batch when told to', async () => {
    const failed = await deleteInBatches(
      ids,
      async () => Promise.reject(new Error('No.')),
      () => undefined,
    );
    expect(failed.error).toBe('No.');
    const calls: number[] = [];
    await deleteInBatches(
      ids,
      async (batch) => void calls.push(batch.length),
      () => undefined,
      () => false,
    );
    expect(calls).toEqual([100]);
  });
});
