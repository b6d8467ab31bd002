import { describe, expect, it, vi } from 'vitest';
import { createConversationEvent } from '../../data/conversations/events';
import { ReceiptBook, receiptId } from './receiptBook';
import { an, ana, avery, brivets, general, message, mo, scope } from '../../data/conversations/testing/fixtures';

describe('conversation events', () => {
  it.each([
    ['a deleted message', { deleted: true }],
    ['a working message', { status: 'working' as const }],
    ['a blank body', { body: '   ' }],
    ['a sender outside the conversation', { senderId: 'human-stranger' }],
    ['a depth beyond four', { eventDepth: 5 }],
    ['a message of another conversation', { conversationId: 'channel-other' }],
  ])('refuses %s', (_, fields) => {
    expect(() => createConversationEvent(scope, general, message({ body: 'hello', ...fields }))).toThrow(
      'Only a completed member message can create a Brivet event.',
    );
  });

  it('names the event after its kind, conversation and message, and freezes it', () => {
    const saved = message({ id: 'a b', body: 'hello', turnId: 'turn-1', eventDepth: 2 });
    const event = createConversationEvent(scope, general, saved);
    expect(event).toMatchObject({ id: 'channel.message.created:channel-general:a%20b', chainId: 'turn-1', depth: 2 });
    expect(Object.isFrozen(event.message)).toBe(true);
    expect(Object.isFrozen(event.conversation.participantIds)).toBe(true);
  });

  it('makes a discussion delivery only in a channel, flagged by a member, with a severity of 1 to 10', () => {
    const saved = message({ body: 'hello' });
    const discussion = { id: 'd1', rootId: saved.id, severity: 3, flaggedBy: ana.id };
    expect(createConversationEvent(scope, general, saved, discussion)).toMatchObject({
      type: 'channel.discuss',
      chainId: 'discussion:d1',
    });
    for (const broken of [
      { ...discussion, severity: 11 },
      { ...discussion, flaggedBy: 'nobody' },
      { ...discussion, id: '' },
    ]) {
      expect(() => createConversationEvent(scope, general, saved, broken)).toThrow('Invalid discussion event.');
    }
  });
});

describe('the receipt book', () => {
  const event = createConversationEvent(scope, general, message({ body: '@ana hello' }));

  it('queues one delivery per member Brivet, addressed ones marked, and only once per attempt', () => {
    const onChange = vi.fn();
    const book = new ReceiptBook(scope, onChange);
    expect(book.publish(event, brivets)).toBe(5);
    expect(book.publish(event, brivets)).toBe(0);
    expect(onChange).toHaveBeenCalledTimes(1);
    const pending = book.takePending();
    expect(pending.map((delivery) => [delivery.brivet.id, delivery.receipt.addressed])).toEqual([
      ['brivet-chief', false],
      [ana.id, true],
      [an.id, false],
      ['brivet-zoe', false],
      [mo.id, false],
    ]);
    expect(book.takePending()).toEqual([]);
    expect(book.publish(event, brivets, ana.id, 'retry-1')).toBe(1);
    expect(book.receipt(receiptId(event.id, ana.id, 'retry-1'))?.status).toBe('queued');
  });

  it('keeps the first final status of a receipt', () => {
    const book = new ReceiptBook(scope, () => {});
    book.publish(event, [ana]);
    const [delivery] = book.takePending();
    book.finish(delivery!, { status: 'evaluating' });
    book.finish(delivery!, { status: 'responded', responseMessageId: 'reply-1' });
    book.finish(delivery!, { status: 'failed', reason: 'late' });
    expect(book.receipt(delivery!.receipt.id)).toMatchObject({ status: 'responded', responseMessageId: 'reply-1' });
  });

  it('refuses events of another scope and events altered on the way', () => {
    const book = new ReceiptBook({ ...scope, userId: 'human-other' }, () => {});
    expect(() => book.publish(event, brivets)).toThrow('An event cannot cross workspace or user scopes.');
    const forged = { ...event, chainId: 'another-chain' };
    expect(() => new ReceiptBook(scope, () => {}).publish(forged, brivets)).toThrow('Invalid Brivet event envelope.');
  });

  it('shows the last 256 receipts and every older one still waiting', () => {
    const book = new ReceiptBook(scope, () => {});
    const messages = Array.from({ length: 300 }, (_, index) =>
      message({ id: `m-${index}`, body: 'x', senderId: avery.id }),
    );
    for (const saved of messages) book.publish(createConversationEvent(scope, general, saved), [ana]);
    const deliveries = book.takePending();
    deliveries.forEach((delivery, index) => index !== 3 && book.finish(delivery, { status: 'silent' }));
    const shown = book.snapshot();
    expect(shown).toHaveLength(257);
    expect(shown[0]?.messageId).toBe('m-3');
    expect(shown.at(-1)?.messageId).toBe('m-299');
  });
});
