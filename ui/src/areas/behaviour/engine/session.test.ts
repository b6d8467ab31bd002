import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalChatMessage } from '../../data/journal/records';
import { LaneScheduler } from './lanes';
import { REPLIES_UNAVAILABLE, type ReplyTurn } from './replyTurn';
import { BrivetChatSession } from './session';
import { fakeJournal, idle, until, type FakeJournal } from './testing/fakeDependencies';
import {
  an,
  ana,
  anaDm,
  avery,
  chief,
  context,
  general,
  message,
  mo,
  scope,
  zoe,
} from '../../data/conversations/testing/fixtures';
import type { DeliveryReceipt } from '../../data/conversations/types';

let fake: FakeJournal;

function session(options: Parameters<typeof fakeJournal>[0] = {}, conversationId = general.id) {
  fake = fakeJournal(options);
  return new BrivetChatSession(scope, conversationId, fake.dependencies, new LaneScheduler());
}

const receiptsOf = (chat: BrivetChatSession) =>
  Object.fromEntries(chat.snapshot().events.map((receipt) => [receipt.brivetId, receipt]));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-02T09:00:00.000Z'));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('sending a message', () => {
  it('saves the trimmed message first, then lets every member Brivet evaluate it, the addressed ones marked', async () => {
    const chat = session();
    expect(await chat.send(context(), '  @ana and Ζωή, can you check the build?  ')).toBe(true);
    await idle(chat);
    expect(fake.saved).toHaveLength(1);
    const saved = fake.saved[0]!;
    expect(saved).toMatchObject({
      body: '@ana and Ζωή, can you check the build?',
      senderId: avery.id,
      role: 'user',
      status: 'sent',
    });
    expect(chat.snapshot().messages).toEqual([saved]);
    const receipts = receiptsOf(chat);
    expect(Object.keys(receipts).sort()).toEqual([an.id, ana.id, chief.id, mo.id, zoe.id].sort());
    expect(
      Object.values(receipts)
        .filter((receipt) => receipt.addressed)
        .map((receipt) => receipt.brivetId),
    ).toEqual([ana.id]);
    expect(fake.turns.map((turn) => turn.delivery.brivet.id).sort()).toEqual(Object.keys(receipts).sort());
    expect(chat.snapshot()).toMatchObject({ busy: false, loading: false });
    expect(chat.snapshot().error).toBeUndefined();
  });

  it('moves a receipt from queued to evaluating to its final status', async () => {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    const turn: ReplyTurn = async ({ session: turnSession, delivery }) => {
      if (delivery.brivet.id === ana.id) await released;
      turnSession.finish({ status: delivery.brivet.id === ana.id ? 'responded' : 'silent', reason: 'test' });
    };
    const chat = session({ turn });
    const seen = new Set<string>();
    chat.subscribe(() => {
      const receipt = chat.snapshot().events.find((candidate) => candidate.brivetId === ana.id);
      if (receipt) seen.add(receipt.status);
    });
    await chat.send(context(), '@ana go');
    await until(chat, (state) => state.events.some((r) => r.brivetId === ana.id && r.status === 'evaluating'));
    release();
    await idle(chat);
    expect([...seen]).toEqual(['queued', 'evaluating', 'responded']);
  });

  it('ends deliveries in a defined state while no reply turn is installed', async () => {
    const chat = session({ turn: null });
    await chat.send(context(), '@ana are you there?');
    await idle(chat);
    const receipts = receiptsOf(chat);
    expect(receipts[ana.id]).toMatchObject({ status: 'blocked', reason: REPLIES_UNAVAILABLE, addressed: true });
    expect(receipts[an.id]).toMatchObject({ status: 'silent', reason: REPLIES_UNAVAILABLE });
    expect(chat.snapshot().error).toBeUndefined();
    expect(fake.saved).toHaveLength(1);
  });

  it('withdraws a message whose save failed and names the runtime event that records it', async () => {
    const chat = session();
    fake.failSaves('Local chat storage: disk is full.');
    expect(await chat.send(context(), 'hello')).toBe(false);
    expect(chat.snapshot().messages).toEqual([]);
    const [event] = fake.runtimeEvents;
    expect(event).toMatchObject({
      type: 'runtime.error',
      stage: 'storage',
      category: 'storage',
      summary: 'Message could not be saved: Local chat storage: disk is full.',
    });
    expect(chat.snapshot().error).toBe(`Message was not sent: Local chat storage: disk is full. (Trace: ${event!.id})`);
    expect(chat.snapshot().events).toEqual([]);

    // Sending the same text again reuses the message and its turn.
    expect(await chat.send(context(), 'hello')).toBe(true);
    expect(fake.saved).toHaveLength(1);
    expect(fake.saved[0]!.id).toBe(event!.messageId);
  });

  it('sends an identical message once while the first save runs', async () => {
    const chat = session();
    let release!: () => void;
    fake.holdSaves(new Promise((resolve) => (release = resolve)));
    const first = chat.send(context(), '@ana status?');
    const second = chat.send(context(), '@ana status?  ');
    expect(chat.snapshot().messages).toHaveLength(1);
    expect(chat.snapshot().messages[0]?.status).toBe('working');
    release();
    expect(await Promise.all([first, second])).toEqual([true, true]);
    await idle(chat);
    expect(fake.saved).toHaveLength(1);
    expect(fake.turns.filter((turn) => turn.delivery.brivet.id === ana.id)).toHaveLength(1);
  });

  it.each([
    ['exactly 100,000 characters', 'x'.repeat(100_000), true],
    ['100,001 characters', 'x'.repeat(100_001), false],
    ['only spaces', '   ', false],
  ])('with %s', async (_, body, sent) => {
    const chat = session();
    expect(await chat.send(context(), body)).toBe(sent);
    await idle(chat);
    expect(fake.saved).toHaveLength(sent ? 1 : 0);
    if (body.length > 100_000) {
      expect(chat.snapshot().error).toBe('Please send a shorter message (maximum 100,000 characters).');
    }
  });

  it('refuses a context of another conversation or a conversation the user left', async () => {
    const chat = session();
    await expect(chat.send(context(anaDm), 'hi')).rejects.toThrow(
      'The selected conversation changed. Please send again.',
    );
    await expect(chat.send(context({ ...general, participantIds: [ana.id] }), 'hi')).rejects.toThrow(
      'You are not a member of this conversation.',
    );
    expect(fake.saved).toEqual([]);
  });

  it('refuses a reply target while no discussion is open', async () => {
    const chat = session();
    expect(await chat.send(context(), 'agreed', 'message-x')).toBe(false);
    expect(chat.snapshot().error).toBe('This discussion has ended. Clear the reply target to post in the channel.');
    expect(chat.snapshot().messages).toEqual([]);
  });

  it('returns false at once during an import, and queued inputs wait for it', async () => {
    const chat = session();
    let finishImport!: () => void;
    const importing = chat.importHistory(() => new Promise<void>((resolve) => (finishImport = resolve)));
    expect(await chat.send(context(), 'hello')).toBe(false);
    const received = chat.receiveMessage(context(), message({ body: 'from elsewhere' }));
    await Promise.resolve();
    expect(fake.saved).toEqual([]);
    finishImport();
    await importing;
    expect(await received).toBe(true);
  });
});

describe('receiving a message made elsewhere', () => {
  it('saves it once; the same id again is not delivered twice, and different content is a conflict', async () => {
    const chat = session();
    const incoming = message({ body: '@ana from the command line' });
    expect(await chat.receiveMessage(context(), incoming)).toBe(true);
    await idle(chat);
    expect(await chat.receiveMessage(context(), incoming)).toBe(false);
    await expect(chat.receiveMessage(context(), { ...incoming, body: 'changed' })).rejects.toThrow(
      'A duplicate message ID contained conflicting data.',
    );
    expect(fake.saved).toHaveLength(1);
  });

  it.each([
    ['an unknown sender', { senderId: 'human-stranger' }, 'Only a completed member message can create a Brivet event.'],
    ['a deleted message', { deleted: true }, 'Only a completed member message can create a Brivet event.'],
    ['an oversized body', { body: 'y'.repeat(100_001) }, 'Invalid incoming message sender or body.'],
  ])('refuses %s', async (_, fields, sentence) => {
    const chat = session();
    await expect(chat.receiveMessage(context(), message({ body: 'x', ...fields }))).rejects.toThrow(sentence);
  });
});

describe('Brivet-to-Brivet direct messages', () => {
  const agentDm = { ...anaDm, id: 'agent-dm-an-ana', participantIds: [an.id, ana.id] };

  it('accepts a last hop and hands the turn the remaining count', async () => {
    const chat = session({}, agentDm.id);
    await chat.deliverAgentMessage(context(agentDm), an.id, '  can you take this?  ', 0);
    await idle(chat);
    expect(fake.saved[0]).toMatchObject({ senderId: an.id, body: 'can you take this?', eventDepth: 3 });
    expect(fake.turns[0]?.context.agentDelivery).toEqual({ senderId: an.id, remaining: 0 });
  });

  it('continues the cause chain one level deeper', async () => {
    const chat = session({}, agentDm.id);
    const cause = { chainId: 'chain-7', parentMessageId: 'message-7', depth: 1 };
    await chat.deliverAgentMessage(context(agentDm, { eventCause: cause }), an.id, 'next step', 2);
    expect(fake.saved[0]).toMatchObject({ turnId: 'chain-7', replyToMessageId: 'message-7', eventDepth: 2 });
  });

  it.each([
    ['five hops', an.id, 'x', 5],
    ['a sender who is not a Brivet', avery.id, 'x', 1],
    ['an empty body', an.id, '   ', 1],
    ['a body over 10,000 characters', an.id, 'z'.repeat(10_001), 1],
  ])('refuses %s', async (_, sender, body, remaining) => {
    const chat = session({}, agentDm.id);
    expect(() => chat.deliverAgentMessage(context(agentDm), sender, body, remaining)).toThrow(
      'Invalid agent DM delivery.',
    );
  });
});

describe('message chains between Brivets', () => {
  const members = ['b1', 'b2', 'b3', 'b4', 'b5', 'b6'].map((handle) => ({
    ...ana,
    id: `brivet-${handle}`,
    handle,
    displayName: handle,
  }));
  const room = { ...general, participantIds: [avery.id, ...members.map((member) => member.id)] };
  const roomContext = () => context(room, { brivets: members });

  /** Addressed Brivets answer with the given text; others stay silent. */
  function answering(replyOf: (brivetId: string, depth: number) => string): ReplyTurn {
    return async ({ delivery, session: turnSession, acted }) => {
      if (!delivery.receipt.addressed) {
        turnSession.finish({ status: 'silent', reason: 'Not addressed.' });
        return;
      }
      const reply: LocalChatMessage = {
        id: crypto.randomUUID(),
        conversationId: room.id,
        senderId: delivery.brivet.id,
        body: replyOf(delivery.brivet.id, delivery.event.depth),
        createdAt: new Date().toISOString(),
        status: 'complete',
        role: 'assistant',
        turnId: delivery.event.chainId,
        contentFormat: 'final',
        replyToMessageId: delivery.event.message.id,
        eventDepth: delivery.event.depth + 1,
      };
      await turnSession.save(reply);
      acted();
      turnSession.show(reply);
      turnSession.publishReply(reply);
      turnSession.finish({ status: 'responded', responseMessageId: reply.id });
    };
  }

  function chat(turn: ReplyTurn) {
    fake = fakeJournal({ turn, refreshed: { brivets: members } });
    return new BrivetChatSession(scope, room.id, fake.dependencies, new LaneScheduler());
  }

  it('lets two Brivets answer each other once each', async () => {
    const ping = chat(answering((id) => (id === 'brivet-b1' ? '@b2 your turn' : '@b1 back to you')));
    await ping.send(roomContext(), '@b1 start');
    await idle(ping);
    const replies = fake.saved.filter((saved) => saved.role === 'assistant').map((saved) => saved.senderId);
    expect(replies).toEqual(['brivet-b1', 'brivet-b2']);
    const b1Again = ping
      .snapshot()
      .events.find((r) => r.brivetId === 'brivet-b1' && r.reason === 'Already acted in this message chain.');
    expect(b1Again).toBeDefined();
  });

  it('stops at four follow-ups in one chain', async () => {
    const fanOut = chat(answering((id) => (id === 'brivet-b1' ? '@b2 @b3 @b4 @b5 @b6 please weigh in' : 'Done.')));
    await fanOut.send(roomContext(), '@b1 ask everyone');
    await idle(fanOut);
    const onFanOut = fanOut.snapshot().events.filter((r) => r.addressed && r.brivetId !== 'brivet-b1');
    expect(onFanOut.filter((r) => r.status === 'responded')).toHaveLength(4);
    expect(onFanOut.filter((r) => r.status === 'silent').map((r) => r.reason)).toEqual([
      'Automatic message chain limit reached.',
    ]);
  });

  it('never evaluates an event of depth 4', async () => {
    const relay = chat(answering((id) => `@b${Number(id.slice(-1)) + 1} pass it on`));
    await relay.send(roomContext(), '@b1 pass it on');
    await idle(relay);
    expect(fake.saved.filter((saved) => saved.role === 'assistant').map((saved) => saved.eventDepth)).toEqual([
      1, 2, 3, 4,
    ]);
    const last = relay.snapshot().events.find((r) => r.brivetId === 'brivet-b5' && r.addressed);
    expect(last).toMatchObject({ status: 'silent', reason: 'Automatic message chain limit reached.' });
  });
});

describe('deliveries that cannot run', () => {
  it('fails a delivery whose Brivet left the workspace while it waited, and shows the sentence', async () => {
    const chat = session({ refreshed: { brivets: [chief, an, zoe, mo] } });
    await chat.send(context(), '@ana hi');
    await idle(chat);
    expect(receiptsOf(chat)[ana.id]).toMatchObject({
      status: 'failed',
      reason: 'This Brivet is no longer available in the current workspace.',
    });
    expect(chat.snapshot().error).toBe('This Brivet is no longer available in the current workspace.');
  });

  it('interrupts what is still queued when the conversation is stopped', async () => {
    let started!: () => void;
    const running = new Promise<void>((resolve) => (started = resolve));
    const turn: ReplyTurn = async ({ signal, session: turnSession }) => {
      started();
      await new Promise<void>((resolve) => signal.addEventListener('abort', () => resolve()));
      turnSession.finish({ status: 'interrupted', reason: 'Reply stopped.' });
    };
    const chat = session({ turn });
    await chat.send(context(), '@ana one');
    await chat.send(context(), '@ana two');
    await running;
    chat.stop();
    await idle(chat);
    const statuses = chat.snapshot().events.filter((r: DeliveryReceipt) => r.brivetId === ana.id);
    expect(statuses.map((r) => [r.status, r.reason])).toEqual([
      ['interrupted', 'Reply stopped.'],
      ['interrupted', 'Processing stopped.'],
    ]);
  });

  it('detaches running batches when the page goes away', async () => {
    const reasons: unknown[] = [];
    const turn: ReplyTurn = ({ signal, session: turnSession }) =>
      new Promise<void>((resolve) =>
        signal.addEventListener('abort', () => {
          reasons.push(signal.reason);
          turnSession.finish({ status: 'interrupted' });
          resolve();
        }),
      );
    const chat = session({ turn });
    await chat.send(
      context(anaDm, { conversation: { ...anaDm, id: general.id, participantIds: [avery.id, ana.id] } }),
      'hello',
    );
    await until(chat, (state) => state.events.some((r) => r.status === 'evaluating'));
    chat.shutdown();
    await idle(chat);
    expect(reasons).toEqual(['brivet:remote-run-detached']);
  });
});

describe('retrying a reply', () => {
  it('answers again only for the last failed reply of a Brivet in the last turn', async () => {
    const asked = message({ body: '@ana try', turnId: 'turn-1', createdAt: '2026-03-02T08:59:00.000Z' });
    const reply = (id: string, status: LocalChatMessage['status']): LocalChatMessage => ({
      id,
      conversationId: general.id,
      senderId: ana.id,
      body: 'partial',
      createdAt: '2026-03-02T08:59:10.000Z',
      status,
      role: 'assistant',
      turnId: 'turn-1',
      replyToMessageId: asked.id,
      eventDepth: 1,
    });
    const chat = session({ initial: [asked, reply('reply-1', 'failed'), reply('reply-2', 'failed')] });
    await chat.load();
    await chat.retry(context(), 'reply-1');
    expect(chat.snapshot().events).toEqual([]);
    await chat.retry(context(), 'reply-2');
    await idle(chat);
    expect(chat.snapshot().events.map((r) => [r.brivetId, r.messageId])).toEqual([[ana.id, asked.id]]);
    expect(JSON.parse(chat.snapshot().events[0]!.id)[2]).not.toBe('initial');
  });
});

describe('retrying a reply its coding tool was stopped in', () => {
  it('answers again: the tool the stopped reply started does not silence the retry', async () => {
    const answered: string[] = [];
    const turn: ReplyTurn = async ({ delivery, acted, signal, session: turnSession }) => {
      if (delivery.brivet.id !== ana.id) {
        turnSession.finish({ status: 'silent', reason: 'Not addressed.' });
        return;
      }
      answered.push(delivery.receipt.id);
      if (answered.length > 1) {
        // The answer joins the chain as any reply does: the Brivet does not answer its own words.
        const answer: LocalChatMessage = {
          id: 'retried-reply',
          conversationId: general.id,
          senderId: ana.id,
          role: 'assistant',
          body: 'The migration is ready.',
          status: 'complete',
          createdAt: '2026-03-02T09:00:02.000Z',
          turnId: delivery.event.chainId,
          replyToMessageId: delivery.event.message.id,
          eventDepth: 1,
        };
        await turnSession.save(answer);
        turnSession.show(answer);
        turnSession.publishReply(answer);
        turnSession.finish({ status: 'responded', responseMessageId: answer.id });
        return;
      }
      const reply: LocalChatMessage = {
        id: 'tool-reply',
        conversationId: general.id,
        senderId: ana.id,
        role: 'assistant',
        body: '**Ana → @codex [default]**',
        status: 'working',
        createdAt: '2026-03-02T09:00:01.000Z',
        turnId: delivery.event.chainId,
        replyToMessageId: delivery.event.message.id,
        eventDepth: 1,
      };
      await turnSession.save(reply);
      turnSession.show(reply);
      // The coding tool starts: the Brivet acts in the chain.
      acted();
      await new Promise((resolve) => signal.addEventListener('abort', resolve, { once: true }));
      const reason = 'Reply stopped before a final response was returned.';
      const stopped: LocalChatMessage = { ...reply, status: 'interrupted', error: reason };
      await turnSession.save(stopped);
      turnSession.show(stopped);
      turnSession.finish({ status: 'interrupted', reason, responseMessageId: reply.id });
    };
    const chat = session({ turn });
    await chat.send(context(), '@ana run the slow migration');
    await until(chat, (state) => state.messages.some((message) => message.id === 'tool-reply'));
    chat.stop();
    await idle(chat);
    expect(answered).toHaveLength(1);

    await chat.retry(context(), 'tool-reply');
    await idle(chat);
    expect(answered).toHaveLength(2);
    const asked = chat.snapshot().messages.find((message) => message.role === 'user')!;
    const receipts = chat.snapshot().events.filter((receipt) => receipt.brivetId === ana.id);
    expect(receipts.map((receipt) => [receipt.messageId === asked.id, receipt.status])).toEqual([
      [true, 'interrupted'],
      [true, 'responded'],
      [false, 'silent'],
    ]);
    expect(chat.snapshot().error).toBeUndefined();
  });
});

describe('loading', () => {
  it('keeps the messages and shows the sentence when the journal cannot be read, then tries again', async () => {
    const chat = session({ initial: [message({ body: 'saved' })] });
    await chat.load();
    const read = fake.dependencies.load;
    fake.dependencies.load = async () => {
      throw 'Local chat storage: journal lock is unavailable';
    };
    await expect(chat.load(true)).rejects.toBe('Local chat storage: journal lock is unavailable');
    expect(chat.snapshot()).toMatchObject({ loading: false, error: 'Local chat storage: journal lock is unavailable' });
    expect(chat.snapshot().messages).toHaveLength(1);
    fake.dependencies.load = read;
    await chat.load(true);
    expect(chat.snapshot().error).toBeUndefined();
  });

  it('leaves out deleted messages and keeps an unsaved send visible as working', async () => {
    const chat = session({ initial: [message({ body: 'gone', deleted: true }), message({ body: 'kept' })] });
    let release!: () => void;
    fake.holdSaves(new Promise((resolve) => (release = resolve)));
    const sending = chat.send(context(), 'in flight');
    await chat.load();
    expect(chat.snapshot().messages.map((m) => [m.body, m.status])).toEqual([
      ['kept', 'sent'],
      ['in flight', 'working'],
    ]);
    release();
    await sending;
  });
});
