import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DISCUSSION_LIFETIME_MS,
  backgroundIds,
  canEndDiscussion,
  canStopParticipant,
  discussionSilence,
  type DiscussionStatus,
} from './discussionRules';
import { DISCUSSION_NOT_NEEDED } from './discussionTexts';
import { SessionDiscussions } from './discussions';
import { createConversationEvent } from '../../data/conversations/events';
import {
  ana,
  an,
  avery,
  chief,
  context,
  general,
  jordan,
  message,
  mo,
  orgChart,
  scope,
} from '../../data/conversations/testing/fixtures';

const eagerAna = { ...ana, contention: 40 };
const shown: (DiscussionStatus | undefined)[] = [];
const root = message({ body: 'Is the plan sound?' });

function openDiscussion(discussions = new SessionDiscussions((status) => shown.push(status)), severity = 2) {
  const discussion = discussions.start(context(general, { brivets: [eagerAna, an, mo] }), root, avery.id, severity, [
    root,
  ]);
  return { discussions, discussion: discussion! };
}

beforeEach(() => {
  shown.length = 0;
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => vi.useRealTimers());

describe('the open discussion', () => {
  it('closes by itself after five minutes, aborting its deliveries', async () => {
    const { discussions, discussion } = openDiscussion();
    discussions.batchStarted(discussion);
    await vi.advanceTimersByTimeAsync(DISCUSSION_LIFETIME_MS - 1);
    expect(discussions.current).toBe(discussion);

    await vi.advanceTimersByTimeAsync(1);
    expect(discussions.current).toBeUndefined();
    expect(discussion.signal.aborted).toBe(true);
    expect(shown.at(-1)).toBeUndefined();
  });

  it('drops its timer when it closes earlier, and stays closed for its message', () => {
    const { discussions, discussion } = openDiscussion();
    discussions.batchStarted(discussion);
    discussions.batchEnded(discussion);
    expect(discussions.current).toBeUndefined();
    expect(vi.getTimerCount()).toBe(0);
    expect(discussions.wasDiscussed(root)).toBe(true);
    expect(openDiscussion(discussions).discussion).toBeUndefined();
  });

  it('refuses a second discussion while one is open', () => {
    const { discussions } = openDiscussion();
    const other = message({ body: 'Another topic' });
    expect(discussions.start(context(), other, avery.id, 5, [other])).toBeUndefined();
  });

  it('hands out severity + 2 replies, takes back a failed one, and closes at the limit', () => {
    const { discussions, discussion } = openDiscussion(undefined, 1);
    expect(discussion.status.replyLimit).toBe(3);
    expect([discussions.takeReply(discussion), discussions.takeReply(discussion)]).toEqual([true, true]);
    discussions.giveBackReply(discussion);
    expect(discussions.repliesLeft(discussion)).toBe(2);
    expect([discussions.takeReply(discussion), discussions.takeReply(discussion)]).toEqual([true, true]);
    expect(discussions.takeReply(discussion)).toBe(false);

    for (const body of ['one', 'two']) discussions.addMessage(discussion, message({ body, senderId: an.id }), true);
    expect(discussions.current).toBe(discussion);
    discussions.addMessage(discussion, message({ body: 'three', senderId: an.id }), true);
    expect(discussions.current).toBeUndefined();
    expect(discussions.repliesLeft(discussion)).toBe(0);
  });

  it('stops one Brivet once, leaving the others and the discussion running', () => {
    const { discussions, discussion } = openDiscussion();
    expect(discussions.stopParticipant(discussion, an.id)).toBe(true);
    expect(discussions.stopParticipant(discussion, an.id)).toBe(false);
    expect(discussion.participantSignal(an.id)?.aborted).toBe(true);
    expect(discussion.participantSignal(eagerAna.id)?.aborted).toBe(false);
    expect(discussion.signal.aborted).toBe(false);
  });

  it('starts with the eager Brivets and those the message addresses', () => {
    const addressed = message({ body: '@mo what do you think?' });
    const discussions = new SessionDiscussions(() => {});
    const discussion = discussions.start(context(general, { brivets: [eagerAna, an, mo] }), addressed, avery.id, 5, []);
    expect(discussion?.status.participantIds).toEqual([eagerAna.id, mo.id]);
  });
});

describe('who may end a discussion or stop a Brivet', () => {
  const status = { authorId: jordan.id, participantIds: [ana.id, an.id] } as DiscussionStatus;
  const flat = orgChart.map((entry) => ({ ...entry, managerId: undefined }));
  const owned = { ...general, memberRoles: { [jordan.id]: 'owner' as const } };

  it.each([
    ['the author', general, flat, jordan.id, true],
    ['a channel owner', owned, flat, jordan.id, true],
    ['the manager of every participant', general, orgChart, chief.id, true],
    ['a member managing nobody', general, flat, avery.id, false],
    ['an author outside the channel', { ...general, participantIds: [ana.id] }, flat, jordan.id, false],
  ])('ending: %s', (_case, conversation, chart, actorId, allowed) => {
    expect(canEndDiscussion(conversation, chart, actorId, status)).toBe(allowed);
  });

  it.each([
    ['a hierarchical manager', general, orgChart, avery.id, ana.id, true],
    ['a channel owner', owned, flat, jordan.id, ana.id, true],
    ['an unrelated member', general, flat, avery.id, ana.id, false],
    [
      'anyone, for a Brivet outside the channel',
      { ...general, participantIds: [avery.id] },
      orgChart,
      avery.id,
      ana.id,
      false,
    ],
    ['anyone, outside a channel', { ...general, kind: 'group-dm' as const }, orgChart, avery.id, ana.id, false],
  ])('stopping: %s', (_case, conversation, chart, actorId, brivetId, allowed) => {
    expect(canStopParticipant(conversation, chart, actorId, brivetId)).toBe(allowed);
  });
});

describe('a discussion delivery', () => {
  const discussed = message({ body: 'Ship it?' });
  const event = createConversationEvent(scope, general, discussed, {
    id: 'd1',
    rootId: discussed.id,
    severity: 3,
    flaggedBy: avery.id,
  });
  const answered = message({
    body: 'Yes.',
    senderId: ana.id,
    turnId: 'discussion:d1',
    replyToMessageId: discussed.id,
    status: 'complete',
    role: 'assistant',
  });

  it.each([
    ['answers when eager', eagerAna, false, 2, [], undefined],
    ['answers when addressed', mo, true, 2, [], undefined],
    ['stays out when neither eager nor addressed', mo, false, 2, [], DISCUSSION_NOT_NEEDED],
    ['stays out when no reply is left', eagerAna, true, 0, [], DISCUSSION_NOT_NEEDED],
    ['stays out when it already answered this message', eagerAna, false, 2, [answered], DISCUSSION_NOT_NEEDED],
    ['answers again after a blank reply', eagerAna, false, 2, [{ ...answered, body: ' ' }], undefined],
  ])('%s', (_case, brivet, addressed, repliesLeft, messages, silence) => {
    expect(discussionSilence({ event, brivet, addressed, repliesLeft, messages })).toBe(silence);
  });

  it('sees the twelve messages before the discussed one and the replies to it as background', () => {
    const earlier = Array.from({ length: 14 }, (_, index) => message({ body: `m${index}` }));
    const working = message({ body: 'typing', status: 'working' });
    const inside = { ...answered, id: 'inside' };
    const reply = message({ body: 're', replyToMessageId: discussed.id });
    const ids = backgroundIds([...earlier, working, discussed, inside, reply], discussed.id);
    expect(ids).toEqual([...earlier.slice(2).map((saved) => saved.id), reply.id]);
  });
});
