import { describe, expect, it } from 'vitest';
import type { LocalChatMessage } from '../journal/records';
import { createConversationEvent } from './events';
import { continuationScore, findHereFollowUp, participationWeight } from './participationWeights';
import { an, ana, at, avery, brivets, general, jordan, message, orgChart, scope } from './testing/fixtures';

const humans = new Set([avery.id, jordan.id]);
const everyone = [avery, jordan, ...brivets];

function followUp(history: LocalChatMessage[]) {
  const event = createConversationEvent(scope, general, history.at(-1)!);
  return findHereFollowUp(event, ana, history, humans, everyone, orgChart);
}

describe('participation weights', () => {
  it.each([
    [0, 0, 100],
    [0, 59_999, 100],
    [0, 60_000, 70],
    [1, 10_000, 70],
    [0, 180_000, 40],
    [2, 0, 40],
    [3, 0, 0],
    [0, 299_999, 40],
    [0, 300_000, 0],
    [0, -1, 0],
    [0, Number.NaN, 0],
  ])('after %i messages and %i ms: %i', (steps, elapsed, weight) => {
    expect(participationWeight(steps, elapsed)).toBe(weight);
  });
});

describe('a follow-up to an "@here" broadcast', () => {
  const broadcast = message({ body: '@here who owns the release?', createdAt: at(0) });

  it('holds 90 seconds after the manager broadcast, with strength 70', () => {
    const found = followUp([broadcast, message({ body: 'and the notes too', createdAt: at(1, 30) })]);
    expect(found).toEqual({ anchor: broadcast, strength: 70 });
  });

  it('is gone five minutes later', () => {
    expect(followUp([broadcast, message({ body: 'anyone?', createdAt: at(5) })])).toBeUndefined();
  });

  it('weakens with each human message between, and breaks on one that addresses somebody', () => {
    const between = message({ body: 'also, coffee', createdAt: at(0, 20) });
    expect(followUp([broadcast, between, message({ body: 'so?', createdAt: at(0, 40) })])?.strength).toBe(70);
    const addressed = message({ body: '@an can you?', createdAt: at(0, 20) });
    expect(followUp([broadcast, addressed, message({ body: 'so?', createdAt: at(0, 40) })])).toBeUndefined();
  });

  it('needs a manager of the Brivet, and a message that addresses nobody itself', () => {
    const fromJordan = message({ body: '@here anyone?', senderId: jordan.id, createdAt: at(0) });
    expect(followUp([fromJordan, message({ body: 'so?', senderId: jordan.id, createdAt: at(0, 30) })])).toBeUndefined();
    expect(followUp([broadcast, message({ body: '@an so?', createdAt: at(0, 30) })])).toBeUndefined();
    expect(followUp([broadcast, message({ body: '@here so?', createdAt: at(0, 30) })])).toBeUndefined();
  });
});

describe('continuing an exchange', () => {
  const asked = message({ body: '@ana what is the plan?', createdAt: at(0) });
  const reply = message({
    body: 'Ship Friday.',
    senderId: ana.id,
    role: 'assistant',
    status: 'complete',
    replyToMessageId: asked.id,
    createdAt: at(0, 10),
  });

  function score(history: LocalChatMessage[], brivet = ana) {
    const event = createConversationEvent(scope, general, history.at(-1)!);
    return continuationScore(event, brivet, history, humans);
  }

  it('scores a person continuing right after the Brivet answered', () => {
    expect(score([asked, reply, message({ body: 'and the risks?', createdAt: at(0, 30) })])).toBe(100);
    expect(score([asked, reply, message({ body: 'and the risks?', createdAt: at(2) })])).toBe(70);
    expect(score([asked, reply, message({ body: 'and the risks?', createdAt: at(6) })])).toBe(0);
  });

  it('fades with every other human message and ignores Brivets that did not answer', () => {
    const other = message({ body: 'lunch?', senderId: jordan.id, createdAt: at(0, 20) });
    expect(score([asked, reply, other, message({ body: 'risks?', createdAt: at(0, 30) })])).toBe(70);
    expect(score([asked, reply, message({ body: 'risks?', createdAt: at(0, 30) })], an)).toBe(0);
  });

  it('starts a new exchange from a volunteered answer after any number of other messages', () => {
    // Three messages or more in between all mean no live exchange: a fourth does not keep the Brivet out.
    const chatter = [20, 25, 30, 35].map((second) =>
      message({ body: `lunch ${second}?`, senderId: jordan.id, createdAt: at(0, second) }),
    );
    const open = message({ body: 'what about the risks?', createdAt: at(1) });
    const answer = { ...reply, id: 'answer-2', replyToMessageId: open.id, createdAt: at(1, 10) };
    const next = message({ body: 'and the budget?', createdAt: at(1, 30) });
    expect(score([asked, reply, ...chatter, open, answer, next])).toBe(100);
  });

  it('does not count a recovery note as an answer', () => {
    const recovery = { ...reply, runtimeEventId: 'event-1' };
    expect(score([asked, recovery, message({ body: 'risks?', createdAt: at(0, 30) })])).toBe(0);
  });

  it('is 0 in a direct conversation or for a Brivet-written event', () => {
    const dm = { ...general, id: 'dm-x', kind: 'dm' as const, participantIds: [avery.id, ana.id] };
    const inDm = [asked, reply, message({ body: 'risks?', createdAt: at(0, 30) })].map((m) => ({
      ...m,
      conversationId: dm.id,
    }));
    expect(continuationScore(createConversationEvent(scope, dm, inDm[2]!), ana, inDm, humans)).toBe(0);
    expect(
      score([asked, reply, message({ body: 'risks?', senderId: an.id, eventDepth: 1, createdAt: at(0, 30) })]),
    ).toBe(0);
  });
});
