// Figures for `make bench`: what the conversation view works out on a change
// of a channel of 5,000 messages, and what a finished 2 MiB reply costs its
// preview line. Every figure is taken once per drawn change, so each should
// stay far under a frame.
import { bench, describe } from 'vitest';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { detailPageLinks } from './detailPageReference';
import { isDeletableMessage, messageLookup, newestPreview, retryableMessageIds } from './viewModel';

const MESSAGES = 5_000;
const start = Date.parse('2026-01-05T08:00:00.000Z');
const messages: LocalChatMessage[] = Array.from({ length: MESSAGES }, (_, index) => ({
  id: `bench-${index}`,
  conversationId: 'channel-product',
  senderId: index % 2 === 1 ? 'brivet-persephone' : 'me',
  body: `#${index} A longer paragraph with a [link](https://example.com/notes) and some *emphasis*.`,
  createdAt: new Date(start + index * 1000).toISOString(),
  status: index % 2 === 1 ? 'complete' : 'sent',
  role: index % 2 === 1 ? 'assistant' : 'user',
}));
const reply: LocalChatMessage = {
  ...messages[1]!,
  id: 'long-reply',
  body: 'lorem ipsum '.repeat((2 * 1024 * 1024) / 12),
  createdAt: new Date(start + MESSAGES * 1000).toISOString(),
};
const withReply = [...messages, reply];
const conversation = {
  id: 'channel-product',
  kind: 'channel' as const,
  name: 'product',
  participantIds: ['me', 'brivet-persephone'],
  unreadCount: 0,
  lastMessagePreview: '',
  updatedAt: '',
};
const permissions = { mayView: true, managerView: false, moderates: true };
const workspace = {
  me: { id: 'me' },
  brivets: Array.from({ length: 8 }, (_, index) => ({ id: `brivet-${index}`, displayName: `Brivet ${index}` })),
  workspace: { chiefOfStaffId: 'brivet-0' },
} as unknown as Parameters<typeof detailPageLinks>[0];

describe('the conversation view on a change of 5,000 messages', () => {
  bench('what a change works out (rows deletable, retryable, detail links, preview)', () => {
    const lookup = messageLookup(messages);
    for (const message of messages.slice(-20)) isDeletableMessage(message, 'me', permissions);
    retryableMessageIds(messages, conversation, new Set(['brivet-persephone']));
    detailPageLinks(workspace, messages, conversation);
    newestPreview(messages);
    lookup('bench-10');
  });
  bench('the preview after a 2 MiB reply', () => {
    newestPreview(withReply);
  });
});
