import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalChatMessage } from '../../data/journal/records';
import type { Workspace } from '../../data/workspace/types';
import { APPROVAL_TIMEOUT_MS } from './deletionApproval';
import type { SessionDependencies } from './dependencies';
import { LaneScheduler } from './lanes';
import { BrivetChatSession } from './session';
import { MANAGER_ONLY_ZEUS } from './sessionModeration';
import { fakeJournal, idle, until, type FakeJournal } from './testing/fakeDependencies';
import { fakeModels } from './testing/fakeModels';
import {
  chief,
  context,
  general,
  jordan,
  message,
  orgChart,
  scope,
  workspace,
} from '../../data/conversations/testing/fixtures';
import { runReplyTurn } from './turnRun';

let fake: FakeJournal;
let batches: LocalChatMessage[][];

/** #general with earlier messages; the Chief of Staff answers the owner with `answer`, everyone else passes. */
function moderatedChannel(
  earlier: number,
  answer: (earlierIds: string[]) => string,
  options: { zeus?: boolean; extra?: Partial<SessionDependencies> } = {},
) {
  const initial = Array.from({ length: earlier }, (_, index) =>
    message({ body: `Earlier ${index + 1}`, senderId: jordan.id }),
  );
  const ids = initial.map((earlierMessage) => earlierMessage.id);
  const channelWorkspace: Workspace = { ...workspace, ...(options.zeus ? { zeusModeBrivetIds: [chief.id] } : {}) };
  fake = fakeJournal({ turn: runReplyTurn, initial, refreshed: { workspace: channelWorkspace } });
  batches = [];
  const models = fakeModels({
    'gpt-5': (request) => ({ text: request.usage?.brivet.id === chief.id ? answer(ids) : '<brivet-silent>' }),
  });
  const setZeusMode = vi.fn<NonNullable<SessionDependencies['setZeusMode']>>(async () => {});
  const dependencies: SessionDependencies = {
    ...fake.dependencies,
    ...models.dependencies,
    saveDeletions: async (_scope, messages) => {
      batches.push(messages);
      fake.saved.push(...messages);
    },
    setZeusMode,
    ...options.extra,
  };
  const chat = new BrivetChatSession(scope, general.id, dependencies, new LaneScheduler());
  const turnContext = context(general, { workspace: channelWorkspace });
  return { chat, ids, turnContext, setZeusMode };
}

const deleteAction = (selection: unknown, confirm?: boolean) =>
  JSON.stringify({ action: 'delete_messages', selection, ...(confirm === undefined ? {} : { confirm }) });
const chiefReply = () =>
  fake
    .journal()
    .filter((saved) => saved.senderId === chief.id)
    .at(-1);
const deletedIds = () => batches.flat().map((deleted) => deleted.id);

async function askToDelete(
  answer: (earlierIds: string[]) => string,
  options: { earlier?: number; zeus?: boolean; extra?: Partial<SessionDependencies> } = {},
) {
  const channel = moderatedChannel(options.earlier ?? 12, answer, options);
  await channel.chat.load();
  await channel.chat.send(channel.turnContext, '@chief-of-staff please clean up');
  return channel;
}

const approvalCard = (chat: BrivetChatSession) =>
  until(chat, (state) => state.deletionApproval !== undefined).then(() => chat.snapshot().deletionApproval!);

beforeEach(() => vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] }));
afterEach(() => vi.useRealTimers());

describe('a Brivet deleting messages for the owner', () => {
  it.each([
    ['9 named messages', (ids: string[]) => deleteAction({ messageIds: ids.slice(-9) }), false, 9],
    ['10 recent messages in Zeus mode', () => deleteAction({ count: 10 }), true, 10],
  ])('deletes %s at once', async (_case, answer, zeus, count) => {
    const { chat, ids } = await askToDelete(answer, { zeus });
    await idle(chat);

    expect(deletedIds()).toEqual(ids.slice(-count));
    expect(batches[0]![0]).toMatchObject({ deleted: true, body: '', deletion: { actorId: chief.id } });
    expect(chiefReply()).toMatchObject({ status: 'complete', body: `Deleted ${count} messages before your request.` });
    expect(chat.snapshot().deletionApproval).toBeUndefined();
  });

  it.each([
    ['10 recent messages', () => deleteAction({ count: 10 }), 12, 10, false],
    ['"all", even of one message', () => deleteAction({ all: true }), 1, 1, true],
    [
      'a selection the owner asked to confirm',
      (ids: string[]) => deleteAction({ messageIds: [ids[0]!] }, true),
      3,
      1,
      false,
    ],
  ])('asks the owner before deleting %s, and deletes once approved', async (_case, answer, earlier, count, all) => {
    const { chat } = await askToDelete(answer, { earlier });
    const card = await approvalCard(chat);

    expect(card).toMatchObject({ actorId: chief.id, count, all });
    expect(batches).toEqual([]);
    chat.resolveDeletionApproval(card.id, true);
    await idle(chat);

    expect(deletedIds()).toHaveLength(count);
    expect(chiefReply()?.body).toBe(`Deleted ${count} ${count === 1 ? 'message' : 'messages'} before your request.`);
    expect(chat.snapshot().deletionApproval).toBeUndefined();
  });

  it.each([
    ['refused by the owner', async (chat: BrivetChatSession, id: string) => chat.resolveDeletionApproval(id, false)],
    ['left unanswered for two minutes', async () => void (await vi.advanceTimersByTimeAsync(APPROVAL_TIMEOUT_MS))],
  ])('deletes nothing when the approval is %s', async (_case, answerCard) => {
    const { chat } = await askToDelete(() => deleteAction({ count: 10 }));
    const card = await approvalCard(chat);
    await vi.advanceTimersByTimeAsync(APPROVAL_TIMEOUT_MS - 1);
    expect(chat.snapshot().deletionApproval).toBeDefined();
    await answerCard(chat, card.id);
    await idle(chat);

    expect(batches).toEqual([]);
    expect(chiefReply()).toMatchObject({ status: 'complete', body: 'Deletion canceled. No messages were deleted.' });
    expect(chat.snapshot().deletionApproval).toBeUndefined();
  });

  it('refuses a count larger than the earlier messages', async () => {
    const { chat } = await askToDelete(() => deleteAction({ count: 5 }), { earlier: 3 });
    await idle(chat);
    expect(chiefReply()).toMatchObject({ status: 'failed', error: 'Only 3 earlier messages are available.' });
  });
});

describe('Zeus mode from the approval card', () => {
  it('is refused for someone who does not manage the Brivet, leaving the card open with the sentence', async () => {
    const { chat, setZeusMode, turnContext } = await askToDelete(() => deleteAction({ count: 10 }));
    const card = await approvalCard(chat);
    const notManager = { ...turnContext, orgChart: orgChart.map((entry) => ({ ...entry, managerId: undefined })) };

    expect(await chat.enableZeusAndApproveDeletion(notManager, card.id)).toBe(false);
    expect(setZeusMode).not.toHaveBeenCalled();
    expect(chat.snapshot().deletionApproval).toMatchObject({
      id: card.id,
      enablingZeus: false,
      error: MANAGER_ONLY_ZEUS,
    });

    expect(await chat.enableZeusAndApproveDeletion(turnContext, card.id)).toBe(true);
    await idle(chat);
    expect(setZeusMode.mock.calls[0]!.slice(0, 3)).toEqual([scope, chief.id, true]);
    expect(deletedIds()).toHaveLength(10);
  });
});

describe('a Brivet asking for Zeus mode', () => {
  async function askForZeus() {
    const channel = moderatedChannel(0, () => JSON.stringify({ action: 'request_zeus_mode', reason: 'Bulk cleanup.' }));
    await channel.chat.load();
    // Avery manages the Chief of Staff, who is not in Zeus mode yet.
    await channel.chat.send(channel.turnContext, '@chief-of-staff can you clean up faster?');
    await idle(channel.chat);
    const [messageId, request] = Object.entries(channel.chat.snapshot().zeusRequests)[0]!;
    return { ...channel, messageId, request };
  }

  it('shows the request pending, and enables Zeus mode when the manager approves', async () => {
    const { chat, messageId, request, setZeusMode, turnContext } = await askForZeus();
    expect(request).toEqual({ brivetId: chief.id, status: 'pending' });

    await chat.resolveZeusRequest(turnContext, messageId, true);
    expect(setZeusMode).toHaveBeenCalledWith(scope, chief.id, true);
    expect(chat.snapshot().zeusRequests[messageId]?.status).toBe('enabled');
  });

  it.each([
    ['declined', true, false, 'declined'],
    ['approved by someone who does not manage the Brivet', false, true, 'pending'],
  ])('stays without Zeus mode when %s', async (_case, asManager, approve, status) => {
    const { chat, messageId, setZeusMode, turnContext } = await askForZeus();
    const answering = asManager
      ? turnContext
      : { ...turnContext, orgChart: orgChart.map((entry) => ({ ...entry, managerId: undefined })) };
    const answer = chat.resolveZeusRequest(answering, messageId, approve);
    if (asManager) await answer;
    else await expect(answer).rejects.toThrow(MANAGER_ONLY_ZEUS);
    expect(setZeusMode).not.toHaveBeenCalled();
    expect(chat.snapshot().zeusRequests[messageId]?.status).toBe(status);
  });
});
