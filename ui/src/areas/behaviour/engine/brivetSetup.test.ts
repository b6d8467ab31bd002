import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LaneScheduler } from './lanes';
import { BrivetChatSession } from './session';
import { parseSetupQuestion } from './setupQuestion';
import { fakeJournal, idle, type FakeJournal } from './testing/fakeDependencies';
import {
  ana,
  avery,
  brivet,
  chief,
  context,
  conversation,
  orgChart,
  scope,
} from '../../data/conversations/testing/fixtures';
import { modelSetupSummary } from './brivetSetup';

const chiefDm = conversation('dm-brivet-chief', 'dm', [avery.id, chief.id]);
const thread = conversation('dm-thread-1', 'dm', [avery.id, chief.id], { parentConversationId: chiefDm.id });
const draft = { name: 'Nova', handle: 'nova', soul: 'gpt-5' };
const setupContext = (extra = {}) => context(thread, { conversations: [chiefDm, thread], ...extra });

let fake: FakeJournal;
function session() {
  fake = fakeJournal();
  return new BrivetChatSession(scope, thread.id, fake.dependencies, new LaneScheduler());
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-03-02T09:00:00.000Z'));
});
afterEach(() => vi.useRealTimers());

describe('starting a Brivet setup', () => {
  it('posts the opening message and the proposal, and starts no reply', async () => {
    const chat = session();
    expect(await chat.startBrivetSetup(setupContext(), draft)).toBe(true);
    await idle(chat);
    const [intro, proposal] = fake.saved;
    expect(intro).toMatchObject({ id: 'brivet-setup-intro', body: "Let's create a new *brivet*", senderId: avery.id });
    expect(proposal).toMatchObject({
      id: 'brivet-setup-proposal',
      senderId: chief.id,
      status: 'complete',
      eventDepth: 1,
    });
    expect(parseSetupQuestion(proposal!.body)).toEqual({
      body: 'Here’s a proposed setup. Confirm it or adjust the name and defaults below.',
      widget: { kind: 'namer' },
      draft,
    });
    expect(chat.snapshot().events).toEqual([]);
    expect(chat.snapshot().messages.map((m) => m.status)).toEqual(['sent', 'complete']);
  });

  it('marks the proposal failed when it cannot be saved, and posts the same one on retry', async () => {
    const chat = session();
    fake.failSaves('disk is full.');
    expect(await chat.startBrivetSetup(setupContext(), draft)).toBe(false);
    const sentence = 'Setup could not be saved: disk is full. Retry this proposal to keep the same name and defaults.';
    expect(chat.snapshot().error).toBe(sentence);
    expect(chat.snapshot().messages.map((m) => [m.id, m.status, m.error])).toEqual([
      ['brivet-setup-intro', 'failed', sentence],
      ['brivet-setup-proposal', 'failed', sentence],
    ]);
    await chat.retry(setupContext(), 'brivet-setup-proposal');
    expect(fake.journal().map((m) => m.id)).toEqual(['brivet-setup-intro', 'brivet-setup-proposal']);
    expect(chat.snapshot().messages.map((m) => m.status)).toEqual(['sent', 'complete']);
  });

  it.each([
    ['a channel', { conversation: { ...thread, parentConversationId: undefined } }],
    [
      'a thread whose parent has other members',
      { conversations: [{ ...chiefDm, participantIds: [avery.id, chief.id, ana.id] }, thread] },
    ],
    ['a workspace without a chief', { workspace: { id: scope.workspaceId, name: 'x', tagline: '' } }],
    [
      'an owner who does not manage the chief',
      { orgChart: orgChart.map((entry) => (entry.id === chief.id ? { ...entry, managerId: undefined } : entry)) },
    ],
  ])('refuses %s', async (_, extra) => {
    const chat = session();
    await expect(chat.startBrivetSetup(setupContext(extra), draft)).rejects.toThrow(
      'Start Brivet setup in a thread of your direct conversation with the appointed Chief of Staff.',
    );
  });
});

describe('recording a created Brivet', () => {
  const nova = brivet('brivet-nova', 'nova', 'Nova');

  it('offers an avatar once, replying to the owner request, and shows the saved receipt again later', async () => {
    const chat = session();
    await chat.startBrivetSetup(setupContext(), draft);
    await idle(chat);
    const withNova = setupContext({ brivets: [chief, nova] });
    const setup = {
      unavailable: [{ model: 'gpt-5', reason: 'Connect OpenRouter first.' }],
      availableFallbacks: ['m1', 'm2'],
    };
    await chat.recordBrivetSetupCreated(withNova, nova, setup);
    await chat.recordBrivetSetupCreated(withNova, nova, setup);
    const receipts = fake.saved.filter((m) => m.id.startsWith('brivet-setup-created-'));
    expect(receipts).toHaveLength(1);
    expect(receipts[0]!.id).toMatch(/^brivet-setup-created-[0-9a-f]{64}$/);
    expect(receipts[0]).toMatchObject({
      replyToMessageId: 'brivet-setup-intro',
      turnId: 'brivet-setup-intro',
      senderId: chief.id,
    });
    expect(parseSetupQuestion(receipts[0]!.body)).toEqual({
      body: 'Created Nova (@nova). Model setup for gpt-5 needs attention. Connect OpenRouter first. Configured fallback models include m1, m2. Would you like to generate an avatar?',
      widget: { kind: 'avatar', brivetId: nova.id },
    });
  });

  it('needs the created Brivet in the workspace and a saved owner request', async () => {
    const chat = session();
    await expect(chat.recordBrivetSetupCreated(setupContext(), nova)).rejects.toThrow(
      'The created Brivet is missing from the saved workspace result.',
    );
    await expect(chat.recordBrivetSetupCreated(setupContext({ brivets: [chief, nova] }), nova)).rejects.toThrow(
      'The owner’s setup request is not saved in this thread.',
    );
  });

  it('summarises nothing when every model is usable', () => {
    expect(modelSetupSummary({ unavailable: [], availableFallbacks: ['m1'] })).toBe('');
    expect(modelSetupSummary({ unavailable: [{ model: 'a', reason: 'Add a key.' }], availableFallbacks: [] })).toBe(
      'Model setup for a needs attention. Add a key.',
    );
  });
});
