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
  orgChart,
  scope,
} from '../../data/conversations/testing/fixtures';
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';
import type { LocalChatMessage } from '../../data/journal/records';
import { canUseSupervisorTools } from './supervisorEligibility';

const chiefDm = conversation('dm-chief', 'dm', [avery.id, chief.id]);
// Brivets' own direct messages are between the two of them.
const anaChiefDm = conversation('dm-ana-chief', 'dm', [ana.id, chief.id]);

function ask(body: string, options: { from?: string; in?: typeof general; history?: LocalChatMessage[] } = {}) {
  const where = options.in ?? general;
  const sent = message({ body, senderId: options.from ?? avery.id, conversationId: where.id, createdAt: at(5) });
  const event = createConversationEvent(scope, where, sent);
  return { event, history: [...(options.history ?? []), sent], context: context(where) };
}

function allowed(
  body: string,
  options: Parameters<typeof ask>[1] = {},
  change: (question: ReturnType<typeof ask>) => {
    context?: ConversationContext;
    event?: ConversationEvent;
  } = () => ({}),
): boolean {
  const question = ask(body, options);
  const changed = { ...question, ...change(question) };
  return canUseSupervisorTools(changed.context, chief, changed.event, changed.history);
}

describe('who may use the supervisor tools', () => {
  it.each([
    ['an owner’s direct message to the chief', 'Move Ana under Jordan.', { in: chiefDm }, true],
    ['an owner’s channel message mentioning the chief', '@chief-of-staff move Ana under Jordan.', {}, true],
    ['an owner’s message opening with the chief’s name and a comma', 'chief of staff, move Ana.', {}, true],
    ['an owner’s message opening with "CoS" and a request word', '  cos could you move Ana?', {}, true],
    ['an owner’s message opening with the handle and "please"', 'Chief-of-staff please move Ana.', {}, true],
    ['a name followed by a longer word', 'CoS cannot wait: move Ana.', {}, false],
    ['a name that is not at the start', 'Tell CoS, move Ana.', {}, false],
    ['an owner’s message to another Brivet', '@ana move Mo under Jordan, CoS can you help?', {}, false],
    ['an owner’s message to another person', '@jordan could you ask the chief?', {}, false],
    ['an owner’s channel message to nobody, with no live exchange', 'Move Ana under Jordan.', {}, false],
    ['a channel message of another person', '@chief-of-staff move Ana under Jordan.', { from: jordan.id }, false],
    ['a direct message of another Brivet', 'Move me under Jordan.', { from: ana.id, in: anaChiefDm }, false],
  ] as const)('%s: %s', (_case, body, options, expected) => {
    expect(allowed(body, options)).toBe(expected);
  });

  it('follows a live exchange the chief already answers', () => {
    const earlier = message({ body: '@chief-of-staff what is on the chart?', createdAt: at(1) });
    const answer = message({
      body: 'Five Brivets.',
      senderId: chief.id,
      role: 'assistant',
      status: 'complete',
      replyToMessageId: earlier.id,
      createdAt: at(2),
    });
    expect(allowed('And move Ana under Jordan.', { history: [earlier, answer] })).toBe(true);
  });

  it.each([
    [
      'another appointed chief',
      ({ context: c }) => ({ context: { ...c, workspace: { ...c.workspace, chiefOfStaffId: ana.id } } }),
    ],
    [
      'the chief no longer a member',
      ({ context: c }) => ({
        context: { ...c, conversation: { ...c.conversation, participantIds: [avery.id] } },
      }),
    ],
    [
      'the chief reporting to nobody',
      ({ context: c }) => ({
        context: {
          ...c,
          orgChart: orgChart.map(({ managerId, ...entry }) =>
            entry.id === chief.id ? entry : { ...entry, managerId },
          ),
        },
      }),
    ],
    ['an empty organization chart', ({ context: c }) => ({ context: { ...c, orgChart: [] } })],
    [
      'an event of another workspace',
      ({ event }) => ({ event: { ...event, scope: { ...scope, workspaceId: 'other' } } }),
    ],
    [
      'an event of another conversation',
      ({ event }) => ({
        event: { ...event, conversation: { ...event.conversation, id: 'channel-product' } },
      }),
    ],
    ['an automatic message', ({ event }) => ({ event: { ...event, depth: 1 } })],
    [
      'a discussion delivery',
      ({ event }) => ({
        event: {
          ...event,
          type: 'channel.discuss',
          discussion: { id: 'discussion-1', rootId: event.message.id, severity: 2, flaggedBy: ana.id },
        },
      }),
    ],
  ] satisfies [string, Parameters<typeof allowed>[2]][])('refuses %s', (_case, change) => {
    expect(allowed('@chief-of-staff move Ana under Jordan.', {}, () => ({}))).toBe(true);
    expect(allowed('@chief-of-staff move Ana under Jordan.', {}, change)).toBe(false);
  });
});
