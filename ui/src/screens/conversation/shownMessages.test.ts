import { describe, expect, it } from 'vitest';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { largeChange } from './shownMessages';

const message = (id: string, body = id): LocalChatMessage => ({
  id,
  conversationId: 'c',
  senderId: 'me',
  body,
  createdAt: '2026-01-01T00:00:00.000Z',
  status: 'sent',
});
const many = (count: number, from = 0) => Array.from({ length: count }, (_, i) => message(`m${from + i}`));

describe('largeChange', () => {
  const shown = many(3);
  it.each([
    ['the same list', shown, shown, false],
    ['one message added', shown, [...shown, message('new')], false],
    ['a hundred messages arriving', shown, [...shown, ...many(100, 3)], true],
    ['99 messages arriving', shown, [...shown, ...many(99, 3)], false],
    [
      'the newest reply growing by 16 KiB',
      shown,
      [...shown.slice(0, 2), message('m2', 'x'.repeat(16 * 1024 + 2))],
      true,
    ],
    ['the newest reply growing by a line', shown, [...shown.slice(0, 2), message('m2', 'm2 and more')], false],
    ['a long message replacing a different newest one', shown, [...shown, message('other', 'x'.repeat(20_000))], false],
    ['a first history arriving into an empty list', [], many(5), false],
  ])('%s', (_, before, after, large) => {
    expect(largeChange(before, after)).toBe(large);
  });
});
