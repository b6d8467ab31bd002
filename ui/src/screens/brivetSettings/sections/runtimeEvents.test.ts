import { describe, expect, it } from 'vitest';
import type { RuntimeEventRecord } from '../../../areas/data/journal/runtimeEvents';
import { brivetRuntimeEvents, runtimeEventLine } from './runtimeEvents';

function event(id: string, extra: Partial<RuntimeEventRecord> = {}): RuntimeEventRecord {
  return {
    version: 1,
    id,
    occurredAt: '2026-03-02T09:00:00.000Z',
    type: 'runtime.error',
    brivetId: 'brivet-other',
    conversationId: 'channel-general',
    messageId: 'm1',
    chainId: 'c1',
    stage: 'soul',
    ...extra,
  };
}

describe('the runtime events of a Brivet', () => {
  it('keeps events where it is subject, actor or recipient', () => {
    const events = [
      event('subject', { brivetId: 'brivet-ana' }),
      event('unrelated'),
      event('actor', { actorId: 'brivet-ana' }),
      event('recipient', { recipients: ['brivet-mo', 'brivet-ana'] }),
      event('other-recipient', { recipients: ['brivet-mo'] }),
    ];
    expect(brivetRuntimeEvents(events, 'brivet-ana').map((entry) => entry.id)).toEqual([
      'subject',
      'actor',
      'recipient',
    ]);
  });

  it('lists only the last thirty', () => {
    const events = Array.from({ length: 45 }, (_, index) => event(`e${index}`, { brivetId: 'brivet-ana' }));
    const listed = brivetRuntimeEvents(events, 'brivet-ana');
    expect([listed.length, listed[0]!.id, listed.at(-1)!.id]).toEqual([30, 'e15', 'e44']);
  });

  it.each([
    ['its summary first', { summary: 'Key refused.', model: 'gpt-5' }, 'T · runtime.error · Key refused.'],
    ['else its model', { model: 'gpt-5' }, 'T · runtime.error · gpt-5'],
    ['else its stage', {}, 'T · runtime.error · soul'],
    ['an unreadable time as stored', { occurredAt: 'yesterday' }, 'yesterday · runtime.error · soul'],
  ])('reads with %s', (_, extra, line) => {
    expect(runtimeEventLine(event('e', extra), () => 'T')).toBe(line);
  });
});
