import { describe, expect, it } from 'vitest';
import {
  checkChatUpdate,
  isCanonicalTimestamp,
  isIdentifierText,
  materializeChatMessages,
  normalizeChatScope,
  validateChatMessage,
  validateJournalEvent,
  type ChatJournalEvent,
  type LocalChatMessage,
} from './records';

const message: LocalChatMessage = {
  id: 'm1',
  conversationId: 'c1',
  senderId: 'human-avery',
  body: 'hello',
  createdAt: '2024-01-01T00:00:00.000Z',
  status: 'sent',
};
const media = (n: number) => ({ id: n.toString(16).padStart(64, '0'), mimeType: 'image/png', byteLength: 10 });

describe('validateChatMessage', () => {
  it.each<[string, Record<string, unknown>]>([
    ['a body of exactly 1 MiB', { body: 'é'.repeat(524_288) }],
    ['a body of spaces', { body: '     ' }],
    ['the short timestamp form', { createdAt: '2024-01-01T00:00:00Z' }],
    ['29 February of a leap year', { createdAt: '2024-02-29T10:00:00Z' }],
    ['an id of 256 bytes in two-byte characters', { id: 'é'.repeat(128) }],
    ['an id of 255 bytes in three-byte characters', { id: '€'.repeat(85) }],
    ['an id of 256 bytes in four-byte characters', { id: '😀'.repeat(64) }],
    ['an id with a space inside', { id: 'a b' }],
    ['16 images', { images: Array.from({ length: 16 }, (_, n) => ({ media: media(n) })) }],
    ['a deletion with its audit', { deleted: true, deletion: { actorId: 'a', requestId: 'r' } }],
    ['event depth 4', { eventDepth: 4 }],
  ])('accepts %s', (_, change) => {
    expect(() => validateChatMessage({ ...message, ...change })).not.toThrow();
  });

  it.each<[string, Record<string, unknown>, string]>([
    ['an unknown key', { extra: 1 }, 'Invalid local chat message fields.'],
    ['a body one byte over 1 MiB', { body: 'a'.repeat(1_048_577) }, 'Invalid or oversized local chat message.'],
    ['an id of 257 bytes', { id: 'a'.repeat(257) }, 'Invalid or oversized local chat message.'],
    ['an id of 258 bytes in three-byte characters', { id: '€'.repeat(86) }, 'Invalid or oversized local chat message.'],
    ['an id of 260 bytes in four-byte characters', { id: '😀'.repeat(65) }, 'Invalid or oversized local chat message.'],
    [
      'a body of 1 MiB and 2 bytes in three-byte characters',
      { body: '€'.repeat(349_526) },
      'Invalid or oversized local chat message.',
    ],
    ['an id with a trailing tab', { id: 'a\t' }, 'Invalid or oversized local chat message.'],
    ['an id holding U+0085', { id: 'a\u0085b' }, 'Invalid or oversized local chat message.'],
    ['30 February', { createdAt: '2024-02-30T00:00:00Z' }, 'Invalid or oversized local chat message.'],
    ['a time without Z', { createdAt: '2024-01-01T00:00:00' }, 'Invalid or oversized local chat message.'],
    ['an unknown status', { status: 'done' }, 'Invalid or oversized local chat message.'],
    ['a text deletion flag', { deleted: 'yes' }, 'Invalid local chat deletion flag.'],
    ['an audit without deleted', { deletion: { actorId: 'a', requestId: 'r' } }, 'Invalid local chat deletion audit.'],
    ['a raw content format', { contentFormat: 'raw' }, 'Invalid local chat content format.'],
    ['a system role', { role: 'system' }, 'Invalid local chat message role.'],
    ['a blank turn id', { turnId: ' ' }, 'Invalid local chat turn ID.'],
    ['a padded reply parent', { replyToMessageId: ' x' }, 'Invalid event reply parent.'],
    ['event depth 5', { eventDepth: 5 }, 'Invalid event depth.'],
    ['an empty represented Brivet', { onBehalfOfBrivetId: '' }, 'Invalid represented Brivet.'],
    ['a numeric runtime event', { runtimeEventId: 7 }, 'Invalid runtime event reference.'],
    ['an empty response model', { responseModel: '' }, 'Invalid response model.'],
    ['an empty model', { model: '' }, 'Invalid local chat model ID.'],
    ['an error over 4 KiB', { error: 'e'.repeat(4097) }, 'Invalid local chat error.'],
    [
      '17 images',
      { images: Array.from({ length: 17 }, (_, n) => ({ media: media(n) })) },
      'Invalid local chat images.',
    ],
    [
      'the same image twice',
      { images: [{ media: media(1) }, { media: media(1) }] },
      'Invalid local chat image reference.',
    ],
    [
      'an upper-case media id',
      { images: [{ media: { ...media(1), id: 'A'.repeat(64) } }] },
      'Invalid local chat image reference.',
    ],
    ['an empty image', { images: [{ media: { ...media(1), byteLength: 0 } }] }, 'Invalid local chat image reference.'],
  ])('refuses %s', (_, change, sentence) => {
    expect(() => validateChatMessage({ ...message, ...change })).toThrow(sentence);
  });
});

it.each([
  ['2024-01-01T00:00:00Z', true],
  ['2024-01-01T00:00:00.000Z', true],
  ['2023-02-29T00:00:00Z', false],
  ['2024-01-01T24:00:00Z', false],
  ['2024-01-01 00:00:00Z', false],
  ['2024-01-01T00:00:00.00Z', false],
  ['2024-01-01T00:00:00+00:00', false],
])('isCanonicalTimestamp(%s) is %s', (text, expected) => {
  expect(isCanonicalTimestamp(text)).toBe(expected);
});

it('checks identifiers and scopes', () => {
  expect(isIdentifierText('a\u00a0b', 256)).toBe(true);
  expect(normalizeChatScope({ apiOrigin: 'local', userId: 'u', workspaceId: 'w' })).toEqual({
    workspaceId: 'w',
    userId: 'u',
    apiOrigin: 'local',
  });
  expect(Object.keys(normalizeChatScope({ apiOrigin: 'local', userId: 'u', workspaceId: 'w' }))).toEqual([
    'workspaceId',
    'userId',
    'apiOrigin',
  ]);
  for (const scope of [
    null,
    { workspaceId: 'w', userId: 'u' },
    { workspaceId: 'w', userId: 'u', apiOrigin: 'x', more: 1 },
    { workspaceId: ' w', userId: 'u', apiOrigin: 'x' },
  ]) {
    expect(() => normalizeChatScope(scope)).toThrow('Invalid local chat scope.');
  }
});

describe('updates', () => {
  const working: LocalChatMessage = { ...message, role: 'assistant', status: 'working', responseModel: 'm-1' };
  it.each<[string, LocalChatMessage, LocalChatMessage, string | undefined]>([
    [
      'a working reply changing its response model',
      working,
      { ...working, status: 'complete', responseModel: 'm-2' },
      undefined,
    ],
    [
      'a finished reply rewritten with a new body',
      { ...working, status: 'complete' },
      { ...working, status: 'complete', body: 'new' },
      undefined,
    ],
    ['a sent message becoming working', message, { ...message, status: 'working' }, undefined],
    [
      'a finished reply changing its response model',
      { ...working, status: 'complete' },
      { ...working, status: 'complete', responseModel: 'm-2' },
      'A finished reply cannot change its response model.',
    ],
    [
      'a finished reply returning to working',
      { ...working, status: 'failed' },
      { ...working, status: 'working' },
      'A finished chat message cannot return to working.',
    ],
    [
      'a changed sender',
      message,
      { ...message, senderId: 'other' },
      'A local chat update changed immutable message identity.',
    ],
    ['an added role', message, { ...message, role: 'user' }, 'A local chat update changed immutable message identity.'],
    [
      'a moderated message resent unchanged',
      { ...message, deleted: true, deletion: { actorId: 'a', requestId: 'r' } },
      { ...message, deleted: true, deletion: { actorId: 'a', requestId: 'r' } },
      undefined,
    ],
    [
      'a moderated message undeleted',
      { ...message, deleted: true, deletion: { actorId: 'a', requestId: 'r' } },
      { ...message, deleted: false },
      'A moderated message cannot be overwritten.',
    ],
  ])('%s', (_, stored, incoming, sentence) => {
    if (sentence) expect(() => checkChatUpdate(stored, incoming)).toThrow(sentence);
    else expect(() => checkChatUpdate(stored, incoming)).not.toThrow();
  });

  it('materialises the last version of each message, by creation time, ties in journal order', () => {
    const event = (m: LocalChatMessage, n: number): ChatJournalEvent => ({
      version: 1,
      eventId: `e${n}`,
      threadId: 'c1',
      occurredAt: '2024-01-01T00:00:00Z',
      kind: 'message.upsert',
      message: m,
    });
    const late = { ...message, id: 'late', createdAt: '2024-01-02T00:00:00Z' };
    const tie = { ...message, id: 'tie' };
    const result = materializeChatMessages([
      event(late, 1),
      event(message, 2),
      event(tie, 3),
      event({ ...message, body: 'edited' }, 4),
    ]);
    expect(result.map((m) => [m.id, m.body])).toEqual([
      ['m1', 'edited'],
      ['tie', 'hello'],
      ['late', 'hello'],
    ]);
    expect(() => validateJournalEvent(event(message, 5), 'c2')).toThrow(
      'The local chat journal contains an invalid event. No history was overwritten.',
    );
    expect(() =>
      validateJournalEvent(
        { ...event(message, 5), threadId: 'c1', message: { ...message, conversationId: 'c2' } },
        'c1',
      ),
    ).toThrow('The local chat journal contains a message from another conversation.');
  });
});
