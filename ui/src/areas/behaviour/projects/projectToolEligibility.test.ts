import { describe, expect, it } from 'vitest';
import { createConversationEvent } from '../../data/conversations/events';
import {
  ana,
  at,
  avery,
  chief,
  context,
  conversation,
  general,
  jordan,
  message,
  scope,
} from '../../data/conversations/testing/fixtures';
import type { ConversationEvent } from '../../data/conversations/types';
import type { LocalChatMessage } from '../../data/journal/records';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { canUseProjectTools } from './projectToolEligibility';

const anaDm = conversation('dm-ana', 'dm', [avery.id, ana.id]);

function allowed(
  body: string,
  options: {
    brivet?: BrivetConfiguration;
    from?: string;
    in?: typeof general;
    history?: LocalChatMessage[];
    change?: (event: ConversationEvent) => ConversationEvent;
  } = {},
): boolean {
  const where = options.in ?? general;
  const sent = message({ body, senderId: options.from ?? avery.id, conversationId: where.id, createdAt: at(5) });
  const event = createConversationEvent(scope, where, sent);
  const changed = options.change ? options.change(event) : event;
  return canUseProjectTools(context(where), options.brivet ?? ana, changed, [...(options.history ?? []), sent]);
}

describe('who may use the project tools', () => {
  it.each([
    ['the owner’s direct message', 'Read the Apollo sources.', { in: anaDm }, true],
    ['the owner mentioning the Brivet', '@ana read the Apollo sources.', {}, true],
    ['the owner opening with the name and a request word', '  ana could you read them?', {}, true],
    ['the owner opening with the display name and a comma', 'Ana, read them.', {}, true],
    ['"CoS" for the appointed Chief of Staff', 'CoS please read them.', { brivet: chief }, true],
    ['"CoS" for anybody else', 'CoS please read them.', {}, false],
    ['a name followed by a longer word', 'Ana cannot wait.', {}, false],
    ['the owner speaking to another Brivet', '@chief-of-staff ana, read them.', {}, false],
    ['the owner speaking to another person', '@jordan could you ask ana?', {}, false],
    ['a message of another person', '@ana read the Apollo sources.', { from: jordan.id }, false],
    [
      'a message in a conversation the Brivet is not in',
      '@ana read them.',
      { in: conversation('c2', 'channel', [avery.id]) },
      false,
    ],
    [
      'a reply further down a chain',
      '@ana read them.',
      { change: (e: ConversationEvent) => ({ ...e, depth: 1 }) },
      false,
    ],
    [
      'a discussion event',
      '@ana read them.',
      {
        change: (e: ConversationEvent) => ({
          ...e,
          discussion: { id: 'd', rootId: 'r', severity: 1, flaggedBy: ana.id },
        }),
      },
      false,
    ],
    [
      'a deleted message',
      '@ana read them.',
      { change: (e: ConversationEvent) => ({ ...e, message: { ...e.message, deleted: true } }) },
      false,
    ],
    [
      'an event of another workspace',
      '@ana read them.',
      { change: (e: ConversationEvent) => ({ ...e, scope: { ...e.scope, workspaceId: 'other' } }) },
      false,
    ],
    ['an unaddressed channel message with no live exchange', 'Read the Apollo sources.', {}, false],
  ] as const)('%s', (_case, body, options, expected) => {
    expect(allowed(body, options)).toBe(expected);
  });

  it('follows a live exchange the Brivet already answers', () => {
    const earlier = message({ body: '@ana what is in Apollo?', createdAt: at(1) });
    const answer = message({
      body: 'Two sessions.',
      senderId: ana.id,
      role: 'assistant',
      status: 'complete',
      replyToMessageId: earlier.id,
      createdAt: at(2),
    });
    expect(allowed('And read the first one.', { history: [earlier, answer] })).toBe(true);
  });
});
