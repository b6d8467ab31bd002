import { describe, expect, it } from 'vitest';
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import { brivetActivity, circaLabel } from './profileFacts';

const reply = (conversationId: string, createdAt: string, extra: Partial<LocalChatMessage> = {}) =>
  ({
    id: `${conversationId}-${createdAt}`,
    conversationId,
    senderId: 'b',
    role: 'assistant',
    status: 'complete',
    body: 'x',
    createdAt,
    ...extra,
  }) as LocalChatMessage;

describe('the profile facts', () => {
  it('count complete, kept replies and their conversations, and find the earliest message', () => {
    const activity = brivetActivity(
      [
        [reply('c1', '2025-03-02T10:00:00Z'), reply('c1', '2025-03-01T10:00:00Z', { status: 'failed' })],
        [reply('c2', '2025-04-01T10:00:00Z'), reply('c2', '2025-01-01T10:00:00Z', { deleted: true })],
        [reply('c3', '2025-05-01T10:00:00Z', { senderId: 'other' })],
      ],
      'b',
    );
    expect(activity).toEqual({ replies: 2, conversations: 2, earliestAt: '2025-03-01T10:00:00Z' });
  });

  it('date the Brivet by its creation, else its first recorded activity, else not at all', () => {
    expect(circaLabel(undefined, undefined)).toBe('Circa unknown');
    expect(circaLabel('not a date', undefined)).toBe('Circa unknown');
    expect(circaLabel(undefined, '2025-03-01T10:00:00Z')).toMatch(/^Circa .+ · first recorded activity$/);
    expect(circaLabel('2025-03-01T10:00:00Z', '2020-01-01T00:00:00Z')).not.toContain('first recorded activity');
  });
});
