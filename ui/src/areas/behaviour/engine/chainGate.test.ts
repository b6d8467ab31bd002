import { describe, expect, it } from 'vitest';
import {
  ALREADY_ACTED,
  CHAIN_LIMIT_REACHED,
  ChainTable,
  OWN_MESSAGE,
  actedInChain,
  chainGate,
  holdFollowUpSlot,
  releaseFollowUpSlot,
} from './chainGate';
import { createConversationEvent } from '../../data/conversations/events';
import { an, ana, general, message, scope } from '../../data/conversations/testing/fixtures';

function eventAt(depth: number, senderId = an.id) {
  const role = senderId.startsWith('brivet') ? 'assistant' : 'user';
  return createConversationEvent(
    scope,
    general,
    message({ body: 'x', turnId: 'chain', eventDepth: depth, senderId, role, status: 'complete' }),
  );
}

describe('the chain gate', () => {
  it.each([
    ['its own message', eventAt(1, ana.id), [], 0, OWN_MESSAGE],
    ['after acting in the chain', eventAt(1), [ana.id], 0, ALREADY_ACTED],
    ['at depth 4', eventAt(4), [], 0, CHAIN_LIMIT_REACHED],
    ['a fifth follow-up', eventAt(2), [], 4, CHAIN_LIMIT_REACHED],
    ['a person message after four follow-ups', eventAt(0, 'human-avery'), [], 4, undefined],
    ['a third follow-up', eventAt(3), [], 3, undefined],
  ])('on %s', (_, event, acted, followUps, expected) => {
    const entry = new ChainTable().take('chain', []);
    acted.forEach((id) => entry.acted.add(id));
    entry.followUps = followUps;
    expect(chainGate({ entry, event, brivetId: ana.id, inDiscussion: false })).toBe(expected);
  });

  it('lets a reviewed or retried Brivet act again, and discussions only skip own messages', () => {
    const entry = new ChainTable().take('chain', []);
    entry.acted.add(ana.id);
    entry.followUps = 4;
    expect(
      chainGate({
        entry,
        event: eventAt(0, 'human-avery'),
        brivetId: ana.id,
        inDiscussion: false,
        reviewedBrivetId: ana.id,
      }),
    ).toBeUndefined();
    expect(chainGate({ entry, event: eventAt(4), brivetId: ana.id, inDiscussion: true })).toBeUndefined();
    expect(chainGate({ entry, event: eventAt(1, ana.id), brivetId: ana.id, inDiscussion: true })).toBe(OWN_MESSAGE);
  });

  it('lets the Brivet a retry asks again answer at any depth, and only that one', () => {
    const entry = new ChainTable().take('chain', []);
    entry.acted.add(ana.id);
    for (const event of [eventAt(0, 'human-avery'), eventAt(1)]) {
      expect(chainGate({ entry, event, brivetId: ana.id, inDiscussion: false, retriedBrivetId: ana.id })).toBe(
        undefined,
      );
      expect(chainGate({ entry, event, brivetId: ana.id, inDiscussion: false, retriedBrivetId: an.id })).toBe(
        ALREADY_ACTED,
      );
    }
  });

  it('starts a chain from the replies already saved in it', () => {
    const replies = [1, 2, 3].map((depth) =>
      message({
        body: 'r',
        senderId: `brivet-${depth}`,
        role: 'assistant',
        status: 'complete',
        turnId: 'chain',
        eventDepth: depth,
      }),
    );
    const undated = message({
      body: 'r',
      senderId: 'brivet-x',
      role: 'assistant',
      status: 'complete',
      turnId: 'chain',
    });
    const entry = new ChainTable().take('chain', [...replies, undated]);
    expect([...entry.acted]).toEqual(['brivet-1', 'brivet-2', 'brivet-3', 'brivet-x']);
    expect(entry.followUps).toBe(2);
  });
});

describe('follow-up slots', () => {
  it('hold the chain to four follow-ups while evaluations run at the same time', async () => {
    const entry = new ChainTable().take('chain', []);
    const signal = new AbortController().signal;
    const gate = () => chainGate({ entry, event: eventAt(1), brivetId: 'brivet-new', inDiscussion: false });
    const held = await Promise.all([1, 2, 3, 4].map(() => holdFollowUpSlot(entry, signal, gate)));
    expect(held.every((slot) => slot.kind === 'held')).toBe(true);

    let fifth: Awaited<ReturnType<typeof holdFollowUpSlot>> | undefined;
    void holdFollowUpSlot(entry, signal, gate).then((slot) => (fifth = slot));
    await Promise.resolve();
    expect(fifth).toBeUndefined();

    // The first acts: its slot becomes a follow-up, so the fifth keeps waiting.
    const first = held[0]!.kind === 'held' ? held[0]!.slot : undefined;
    actedInChain(entry, 'brivet-1', 1, first)();
    await Promise.resolve();
    expect(fifth).toBeUndefined();
    // The second stays silent: its slot is released and the fifth may go.
    releaseFollowUpSlot(entry, held[1]!.kind === 'held' ? held[1]!.slot : undefined);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fifth?.kind).toBe('held');
  });

  it('gives up when the batch stops or the chain fills up meanwhile', async () => {
    const entry = new ChainTable().take('chain', []);
    entry.followUps = 3;
    const stop = new AbortController();
    const gate = () => chainGate({ entry, event: eventAt(1), brivetId: 'brivet-new', inDiscussion: false });
    const blocker = await holdFollowUpSlot(entry, stop.signal, gate);
    const waiting = holdFollowUpSlot(entry, stop.signal, gate);
    stop.abort();
    expect(await waiting).toEqual({ kind: 'interrupted' });

    const waitingAgain = holdFollowUpSlot(entry, new AbortController().signal, gate);
    actedInChain(entry, 'brivet-1', 1, blocker.kind === 'held' ? blocker.slot : undefined)();
    expect(await waitingAgain).toEqual({ kind: 'silent', reason: CHAIN_LIMIT_REACHED });
  });
});
