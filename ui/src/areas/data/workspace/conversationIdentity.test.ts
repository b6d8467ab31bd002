import { describe, expect, it } from 'vitest';
import { sameConversation } from './conversationIdentity';
import type { Conversation } from './types';

const general: Conversation = {
  id: 'channel-general',
  kind: 'channel',
  name: 'general',
  participantIds: ['human-owner', 'brivet-ada'],
  unreadCount: 0,
  lastMessagePreview: 'Hello',
  updatedAt: '2026-01-01T00:00:00.000Z',
};

describe('whether a conversation changed for its own view', () => {
  it.each<[string, Conversation | undefined, boolean]>([
    [
      'a new preview, time and unread count',
      { ...general, lastMessagePreview: 'Later', updatedAt: '2026-01-02T00:00:00.000Z', unreadCount: 3 },
      true,
    ],
    ['a new name', { ...general, name: 'lobby' }, false],
    ['a new member', { ...general, participantIds: [...general.participantIds, 'brivet-bo'] }, false],
    ['a description', { ...general, description: 'Everything' }, false],
    ['no conversation', undefined, false],
  ])('%s', (_, other, same) => {
    expect(sameConversation(general, other)).toBe(same);
  });
});
