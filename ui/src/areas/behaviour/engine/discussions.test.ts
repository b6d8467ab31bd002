import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalChatMessage } from '../../data/journal/records';
import type { ModelStreamRequest } from './dependencies';
import { FLAGGED_FOR_DISCUSSION } from './discussionTexts';
import { isDiscussionMessage } from '../../data/conversations/events';
import { LaneScheduler } from './lanes';
import { BrivetChatSession } from './session';
import { fakeJournal, idle, until, type FakeJournal } from './testing/fakeDependencies';
import { fakeModels, type ModelAnswer } from './testing/fakeModels';
import {
  an,
  ana,
  avery,
  chief,
  context,
  general,
  mo,
  orgChart,
  scope,
  zoe,
} from '../../data/conversations/testing/fixtures';
import { runReplyTurn } from './turnRun';

// Ana, An and Ζωή like to argue; the Chief of Staff and Mo only speak when spoken to.
const eager = { contention: 60 };
const members = [chief, { ...ana, ...eager }, { ...an, ...eager }, { ...zoe, ...eager }, mo];
const turnContext = context(general, { brivets: members });

let fake: FakeJournal;

type Answer = (request: ModelStreamRequest, brivetId: string) => ModelAnswer;

/** Every discussion delivery gets a plain reply unless `discussing` says otherwise; everything else passes. */
function discussionChannel(
  options: { discussing?: Answer; outside?: Answer; beforeSave?: (message: LocalChatMessage) => void } = {},
) {
  fake = fakeJournal({ turn: runReplyTurn, refreshed: { brivets: members } });
  const save = fake.dependencies.save;
  fake.dependencies.save = async (saveScope, message) => {
    options.beforeSave?.(message);
    return save(saveScope, message);
  };
  const models = fakeModels({
    'gpt-5': (request) => {
      const brivetId = request.usage!.brivet.id;
      if (request.usage?.eventType === 'channel.discuss') {
        return options.discussing?.(request, brivetId) ?? { text: `${brivetId} weighs in.` };
      }
      return options.outside?.(request, brivetId) ?? { text: '<brivet-silent>' };
    },
  });
  const chat = new BrivetChatSession(
    scope,
    general.id,
    { ...fake.dependencies, ...models.dependencies },
    new LaneScheduler(),
  );
  return { chat, models };
}

const withoutManagers = { ...turnContext, orgChart: orgChart.map((entry) => ({ ...entry, managerId: undefined })) };
const ownerMessage = () => fake.journal().find((saved) => saved.senderId === avery.id)!;
const discussionReplies = () =>
  fake.journal().filter((saved) => isDiscussionMessage(saved) && saved.role === 'assistant' && saved.body !== '');

async function ownerSays(chat: BrivetChatSession, body: string): Promise<LocalChatMessage> {
  await chat.load();
  expect(await chat.send(turnContext, body)).toBe(true);
  await idle(chat);
  return ownerMessage();
}

const flag = (severity: number) => ({
  text: JSON.stringify({ message: ownerMessage().id, flags: { discuss: severity } }),
});

beforeEach(() => vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] }));
afterEach(() => vi.useRealTimers());

describe('a discussion started by the owner', () => {
  it('runs until severity + 2 replies are posted, then closes', async () => {
    const { chat } = discussionChannel();
    const root = await ownerSays(chat, 'Should we move the launch to Friday?');

    expect(chat.discussMessage(turnContext, root.id)).toBe(true);
    expect(chat.snapshot().discussion).toMatchObject({
      rootId: root.id,
      flaggedBy: avery.id,
      authorId: avery.id,
      severity: 5,
      replyLimit: 7,
      participantIds: [ana.id, an.id, zoe.id],
    });
    const { id } = chat.snapshot().discussion!;
    await idle(chat);

    const replies = discussionReplies();
    expect(replies).toHaveLength(7);
    expect(new Set(replies.map((reply) => reply.turnId))).toEqual(new Set([`discussion:${id}`]));
    expect(replies.every((reply) => reply.eventDepth === 1)).toBe(true);
    expect(replies.map((reply) => reply.senderId)).not.toContain(chief.id);
    expect(chat.snapshot().discussion).toBeUndefined();
  });

  it('is refused for a message already discussed, even after its discussion closed', async () => {
    const { chat } = discussionChannel();
    const root = await ownerSays(chat, 'Which database should we pick?');
    expect(chat.discussMessage(turnContext, root.id)).toBe(true);
    await idle(chat);

    expect(chat.canStartDiscussion(turnContext, root)).toBe(false);
    expect(chat.discussMessage(turnContext, root.id)).toBe(false);
  });

  it.each([
    ['a direct message', context(general, { brivets: members, conversation: { ...general, kind: 'dm' } })],
    ['a channel without Brivets', context({ ...general, participantIds: [avery.id] }, { brivets: members })],
  ])('cannot be started in %s', async (_case, where) => {
    const { chat } = discussionChannel();
    const root = await ownerSays(chat, 'Thoughts?');
    expect(chat.canStartDiscussion(where, root)).toBe(false);
  });
});

describe('the owner inside a discussion', () => {
  it('replies to a discussion message, which joins the discussion and is answered there', async () => {
    let answers = 0;
    const { chat } = discussionChannel({
      // Ana answers at once; the others wait until the owner has spoken inside the discussion.
      discussing: (_request, id) => (id === ana.id && answers++ < 2 ? { text: 'Ana argues.' } : 'hang'),
    });
    const root = await ownerSays(chat, 'Debate');
    chat.discussMessage(turnContext, root.id);
    await until(chat, () => discussionReplies().length === 1);
    const anaReply = discussionReplies()[0]!;

    expect(await chat.send(turnContext, 'Ana, say more.', anaReply.id)).toBe(true);
    await until(chat, () => discussionReplies().length === 2);
    const ownerReply = fake.journal().find((saved) => saved.body === 'Ana, say more.')!;

    expect(ownerReply.turnId).toBe(anaReply.turnId);
    expect(chat.snapshot().discussion?.messageIds).toEqual([
      root.id,
      anaReply.id,
      ownerReply.id,
      discussionReplies()[1]!.id,
    ]);
    expect(discussionReplies()[1]).toMatchObject({ senderId: ana.id, replyToMessageId: ownerReply.id });
    chat.endDiscussion(turnContext, root.id);
    await idle(chat);
    expect(await chat.send(turnContext, 'Too late', anaReply.id)).toBe(false);
    expect(chat.snapshot().error).toBe('This discussion has ended. Clear the reply target to post in the channel.');
  });
});

describe('a discussion flagged by a Brivet', () => {
  it('of severity 3 allows five replies: the sixth is never posted', async () => {
    const { chat } = discussionChannel({
      outside: (_request, id) => (id === chief.id ? flag(3) : { text: '<brivet-silent>' }),
    });
    await ownerSays(chat, '@chief-of-staff is the budget realistic?');
    await idle(chat);

    const flagged = chat.snapshot().events.find((receipt) => receipt.brivetId === chief.id && !receipt.discussionId);
    expect(flagged).toMatchObject({ status: 'acted', reason: FLAGGED_FOR_DISCUSSION });
    expect(discussionReplies()).toHaveLength(5);
    expect(chat.snapshot().discussion).toBeUndefined();
    // The flag leaves no reply of its own behind.
    expect(
      fake.journal().filter((saved) => saved.senderId === chief.id && !saved.deleted && !isDiscussionMessage(saved)),
    ).toEqual([]);
  });
});

describe('ending a discussion', () => {
  it('by the owner: a wrong message changes nothing, the discussed one interrupts the running replies', async () => {
    const { chat } = discussionChannel({ discussing: () => 'hang' });
    const root = await ownerSays(chat, 'Debate');
    chat.discussMessage(turnContext, root.id);
    await until(chat, (state) => state.events.filter((receipt) => receipt.status === 'evaluating').length === 3);

    chat.endDiscussion(turnContext, 'another-message');
    expect(chat.snapshot().discussion).toBeDefined();
    chat.endDiscussion(turnContext, root.id);
    await idle(chat);

    expect(chat.snapshot().discussion).toBeUndefined();
    const receipts = chat.snapshot().events.filter((receipt) => receipt.discussionId === root.id);
    expect(receipts.filter((receipt) => receipt.status === 'interrupted').map((receipt) => receipt.brivetId)).toEqual([
      ana.id,
      an.id,
      zoe.id,
    ]);
    expect(
      receipts.every((receipt) => receipt.status !== 'interrupted' || receipt.reason === 'Discussion reply stopped.'),
    ).toBe(true);
    expect(discussionReplies()).toEqual([]);
  });

  it('stops one Brivet: its running reply ends interrupted, the others keep going', async () => {
    const { chat } = discussionChannel({
      discussing: (_request, id) => (id === ana.id ? 'hang' : { text: `${id} argues.` }),
    });
    const root = await ownerSays(chat, 'Debate');
    chat.discussMessage(turnContext, root.id);
    await until(chat, (state) =>
      state.events.some((receipt) => receipt.brivetId === ana.id && receipt.status === 'evaluating'),
    );

    chat.stopDiscussing(turnContext, root.id, ana.id);
    await idle(chat);

    const anaReceipts = chat.snapshot().events.filter((receipt) => receipt.brivetId === ana.id && receipt.discussionId);
    expect(anaReceipts[0]).toMatchObject({ status: 'interrupted', reason: 'Discussion reply stopped.' });
    expect(anaReceipts.filter((receipt) => receipt.status === 'responded')).toEqual([]);
    expect(discussionReplies().map((reply) => reply.senderId)).not.toContain(ana.id);
    expect(discussionReplies().length).toBeGreaterThan(0);
  });

  it('delivers nothing of an owner’s reply saved just as the discussion ended', async () => {
    let root: LocalChatMessage | undefined;
    const { chat } = discussionChannel({
      discussing: (_request, id) => (id === ana.id ? { text: 'Ana argues.' } : 'hang'),
      beforeSave: (message) => {
        if (message.body === 'Ana, say more.') chat.endDiscussion(turnContext, root!.id);
      },
    });
    root = await ownerSays(chat, 'Debate');
    chat.discussMessage(turnContext, root.id);
    await until(chat, () => discussionReplies().length === 1);

    expect(await chat.send(turnContext, 'Ana, say more.', discussionReplies()[0]!.id)).toBe(true);
    await idle(chat);

    const ownerReply = fake.journal().find((saved) => saved.body === 'Ana, say more.')!;
    expect(chat.snapshot().discussion).toBeUndefined();
    expect(chat.snapshot().events.filter((receipt) => receipt.messageId === ownerReply.id)).toEqual([]);
  });

  it('stops one Brivet still waiting in its lane: its delivery never runs and reads "Processing stopped."', async () => {
    const { chat } = discussionChannel({
      // The chief flags the message at once; An is still busy with it when the discussion opens.
      outside: (_request, id) => (id === chief.id ? flag(2) : id === an.id ? 'hang' : { text: '<brivet-silent>' }),
    });
    await chat.load();
    expect(await chat.send(turnContext, '@chief-of-staff should we debate this?')).toBe(true);
    const anQueued = (state: ReturnType<typeof chat.snapshot>) =>
      state.events.find((receipt) => receipt.brivetId === an.id && receipt.discussionId !== undefined);
    await until(chat, (state) => anQueued(state)?.status === 'queued');
    console.log(
      'EV',
      JSON.stringify(chat.snapshot().events.map((r) => [r.brivetId, r.status, r.discussionId ?? '', r.reason ?? ''])),
      chat.snapshot().discussion,
    );

    chat.stopDiscussing(turnContext, ownerMessage().id, an.id);
    await until(chat, (state) => anQueued(state)?.status === 'interrupted');
    expect(anQueued(chat.snapshot())).toMatchObject({ status: 'interrupted', reason: 'Processing stopped.' });
    chat.stop();
    await idle(chat);
  });

  it('is not stopped for a Brivet by someone who neither owns the channel nor manages it', async () => {
    const { chat } = discussionChannel({ discussing: () => 'hang' });
    const root = await ownerSays(chat, 'Debate');
    chat.discussMessage(turnContext, root.id);
    chat.stopDiscussing(withoutManagers, root.id, ana.id);
    chat.endDiscussion(turnContext, root.id);
    await idle(chat);
    const anaReceipt = chat.snapshot().events.find((receipt) => receipt.brivetId === ana.id && receipt.discussionId);
    expect(anaReceipt?.reason).not.toBe('Discussion reply stopped.');
  });
});
