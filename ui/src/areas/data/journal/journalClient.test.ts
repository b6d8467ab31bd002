import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { appendPreviewEvent, appendPreviewEvents, readPreviewJournal } from './previewJournal';
import { materializeChatMessages, newJournalEvent, type ChatJournalEvent, type LocalChatMessage } from './records';

const scope = { workspaceId: 'workspace-1', userId: 'human-avery', apiOrigin: 'local' };
const reply: LocalChatMessage = {
  id: 'reply-1',
  conversationId: 'channel-general',
  senderId: 'brivet-hermes',
  body: '',
  createdAt: '2024-01-01T00:00:01.000Z',
  status: 'working',
  role: 'assistant',
};
const question: LocalChatMessage = {
  id: 'question-1',
  conversationId: 'channel-general',
  senderId: 'human-avery',
  body: 'Hello   there\n\n  Hermes',
  createdAt: '2024-01-01T00:00:00.000Z',
  status: 'sent',
  role: 'user',
};
const INTERRUPTED = 'Interrupted when Brivet closed. Send a new message to continue.';

/** A fresh copy of the client, as a newly loaded page has it. */
async function loadPage() {
  vi.resetModules();
  return import('./journalClient');
}

/** The native journal, kept in memory: events per conversation. */
function nativeJournal(host: FakeHost) {
  const journals = new Map<string, ChatJournalEvent[]>();
  host.handlers.chat_history_append = ({ event }) => {
    const stored = event as ChatJournalEvent;
    journals.set(stored.threadId, [...(journals.get(stored.threadId) ?? []), stored]);
    return null;
  };
  host.handlers.chat_history_read = ({ conversationId }) =>
    materializeChatMessages(journals.get(conversationId as string) ?? []);
  return journals;
}

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

describe('in the desktop app', () => {
  it('sends each checked message as a new event of its conversation', async () => {
    const host = installFakeHost({ chat_history_append: () => null });
    const { appendChatMessage } = await loadPage();
    await appendChatMessage({ apiOrigin: 'local', userId: 'human-avery', workspaceId: 'workspace-1' }, question);
    const [sent] = host.callsOf('chat_history_append');
    expect(Object.keys(sent?.scope as object)).toEqual(['workspaceId', 'userId', 'apiOrigin']);
    expect(sent?.event).toMatchObject({
      version: 1,
      threadId: 'channel-general',
      kind: 'message.upsert',
      message: question,
    });
    expect(Object.keys(sent?.event as object)).toEqual([
      'version',
      'eventId',
      'threadId',
      'occurredAt',
      'kind',
      'message',
    ]);

    await expect(appendChatMessage(scope, { ...question, status: 'done' as never })).rejects.toThrow(
      'Invalid or oversized local chat message.',
    );
    await expect(appendChatMessage(scope, { ...question, conversationId: ' x' })).rejects.toThrow(
      'Invalid or oversized local chat message.',
    );
    expect(host.callsOf('chat_history_append')).toHaveLength(1);
  });

  it('keeps one conversation in call order: a read never overtakes an earlier append', async () => {
    const host = installFakeHost();
    const journals = nativeJournal(host);
    const append = host.handlers.chat_history_append!;
    let release!: () => void;
    host.handlers.chat_history_append = (args) => new Promise((resolve) => (release = () => resolve(append(args))));
    const { appendChatMessage, readChatJournal, readChatPreviews } = await loadPage();
    host.handlers.chat_history_previews = () => ({ fromNative: true });
    const appended = appendChatMessage(scope, question);
    const read = readChatJournal(scope, 'channel-general');
    const previews = readChatPreviews(scope);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(host.calls.map((call) => call.cmd)).toEqual(['chat_history_append']);
    release();
    await appended;
    await expect(read).resolves.toEqual([question]);
    await expect(previews).resolves.toEqual({ fromNative: true });
    expect(host.calls.map((call) => call.cmd)).toEqual([
      'chat_history_append',
      'chat_history_read',
      'chat_history_previews',
    ]);
    expect(journals.get('channel-general')).toHaveLength(1);
  });

  it('rewrites replies an earlier page left working as interrupted, once per page', async () => {
    const host = installFakeHost();
    const journals = nativeJournal(host);
    let page = await loadPage();
    await page.appendChatMessage(scope, reply);
    // This page is still producing the reply: it stays working.
    expect((await page.readChatJournal(scope, 'channel-general'))[0]?.status).toBe('working');

    page = await loadPage();
    const [interrupted] = await page.readChatJournal(scope, 'channel-general');
    expect(interrupted).toEqual({ ...reply, status: 'interrupted', error: INTERRUPTED });
    expect(journals.get('channel-general')?.map((event) => event.message.status)).toEqual(['working', 'interrupted']);
    await page.readChatJournal(scope, 'channel-general');
    expect(host.callsOf('chat_history_append')).toHaveLength(2);
  });

  it('leaves a reply working while its saved remote run has not ended, and only then', async () => {
    const host = installFakeHost();
    const journals = nativeJournal(host);
    const earlier = await loadPage();
    const replies = ['starting', 'running', 'cancelling', 'completed', 'interrupted'].map((status) => ({
      ...reply,
      id: `reply-${status}`,
    }));
    for (const message of replies) await earlier.appendChatMessage(scope, message);
    const runs = replies.map((message) => ({
      runId: `workflow-${message.id}`,
      responseMessageId: message.id,
      status: message.id.slice('reply-'.length),
    }));
    host.handlers.remote_runs_list = () => runs;

    const page = await loadPage();
    const read = await page.readChatJournal(scope, 'channel-general');
    expect(read.map((message) => [message.id, message.status])).toEqual([
      ['reply-starting', 'working'],
      ['reply-running', 'working'],
      ['reply-cancelling', 'working'],
      ['reply-completed', 'interrupted'],
      ['reply-interrupted', 'interrupted'],
    ]);
    expect(host.callsOf('remote_runs_list')).toEqual([{ scope, conversationId: 'channel-general' }]);
    expect(journals.get('channel-general')).toHaveLength(replies.length + 2);

    // Runs that cannot be read leave the rule as it is: nothing keeps a reply working.
    host.handlers.remote_runs_list = () => {
      throw 'Could not read remote run history.';
    };
    const later = await loadPage();
    expect((await later.readChatJournal(scope, 'channel-general')).map((message) => message.status)).toEqual([
      'interrupted',
      'interrupted',
      'interrupted',
      'interrupted',
      'interrupted',
    ]);
  });

  it('refuses what the native side returns for another conversation, and passes native sentences through', async () => {
    const host = installFakeHost({ chat_history_read: () => [{ ...question, conversationId: 'other' }] });
    const { readChatJournal, appendChatMessage } = await loadPage();
    await expect(readChatJournal(scope, 'channel-general')).rejects.toThrow(
      'Local chat storage returned a conflicting conversation.',
    );
    host.handlers.chat_history_read = () => ({ not: 'a list' });
    await expect(readChatJournal(scope, 'channel-general')).rejects.toThrow(
      'Invalid response from local chat storage.',
    );
    host.handlers.chat_history_append = () => {
      throw 'Local chat storage: journal is full';
    };
    await expect(appendChatMessage(scope, question)).rejects.toBe('Local chat storage: journal is full');
  });

  it('checks a deletion batch before sending it whole', async () => {
    const host = installFakeHost({ chat_history_delete_batch: () => null });
    const { saveMessageDeletions } = await loadPage();
    const deleted = { ...question, body: '', deleted: true, deletion: { actorId: 'human-avery', requestId: 'r1' } };
    await expect(saveMessageDeletions(scope, [])).rejects.toThrow('Invalid deletion batch size.');
    await expect(saveMessageDeletions(scope, [question])).rejects.toThrow('Invalid batch deletion.');
    await expect(
      saveMessageDeletions(scope, [deleted, { ...deleted, id: 'x', conversationId: 'other' }]),
    ).rejects.toThrow('Invalid batch deletion.');
    expect(host.calls).toEqual([]);
    await saveMessageDeletions(scope, [deleted]);
    expect(host.callsOf('chat_history_delete_batch')[0]?.events).toMatchObject([{ message: deleted }]);
  });
});

describe('in the browser preview', () => {
  it('keeps the journal in local storage with the same rules, and previews the last visible message', async () => {
    const page = await loadPage();
    await page.appendChatMessage(scope, question);
    await page.appendChatMessage(scope, reply);
    await page.appendChatMessage(scope, { ...reply, status: 'complete', body: 'x'.repeat(200) });
    await expect(page.appendChatMessage(scope, { ...reply, status: 'working' })).rejects.toThrow(
      'A finished chat message cannot return to working.',
    );
    await page.appendChatMessage(scope, { ...question, id: 'q2', conversationId: 'dm-hermes', body: '  \n ' });
    expect(await page.readChatPreviews(scope)).toEqual({
      'channel-general': { lastMessagePreview: 'x'.repeat(180), updatedAt: reply.createdAt },
      'dm-hermes': { lastMessagePreview: 'Empty message', updatedAt: question.createdAt },
    });
    const messages = await page.readChatJournal(scope, 'channel-general');
    expect(messages.map((message) => message.id)).toEqual(['question-1', 'reply-1']);

    await page.saveMessageDeletions(scope, [
      { ...question, body: '', deleted: true, deletion: { actorId: 'human-avery', requestId: 'r1' } },
    ]);
    await expect(
      page.saveMessageDeletions(scope, [
        { ...question, body: '', deleted: true, deletion: { actorId: 'a', requestId: 'r2' } },
      ]),
    ).rejects.toThrow('A message changed before deletion.');
    expect((await page.readChatPreviews(scope))['channel-general']?.lastMessagePreview).toBe('x'.repeat(180));
  });

  it('interrupts an earlier page’s working reply after a reload', async () => {
    let page = await loadPage();
    await page.appendChatMessage(scope, reply);
    page = await loadPage();
    expect((await page.readChatJournal(scope, 'channel-general'))[0]).toMatchObject({
      status: 'interrupted',
      error: INTERRUPTED,
    });
    expect((await page.readChatPreviews(scope))['channel-general']?.lastMessagePreview).toBe('Interrupted response');
  });

  it('writes a repeated event once and refuses a conflicting one', () => {
    const key = 'brivet:chat-history:v1:test:channel-general';
    const event = newJournalEvent(question);
    appendPreviewEvent(key, event);
    appendPreviewEvent(key, event);
    expect(readPreviewJournal(key, 'channel-general')).toHaveLength(1);
    expect(localStorage.getItem(key)?.split('\n')).toHaveLength(2);
    expect(() => appendPreviewEvent(key, { ...event, message: { ...question, body: 'changed' } })).toThrow(
      'Conflicting local chat event ID. History was preserved.',
    );
  });

  it('writes a batch in order with one write, skips what is stored, and refuses a message named twice', () => {
    const key = 'brivet:chat-history:v1:test:channel-general';
    const first = newJournalEvent(question);
    appendPreviewEvent(key, first);
    const second = newJournalEvent({ ...reply, status: 'complete', body: 'Hi' });
    appendPreviewEvents(key, 'channel-general', [first, second]);
    expect(readPreviewJournal(key, 'channel-general').map((event) => event.eventId)).toEqual([
      first.eventId,
      second.eventId,
    ]);
    const stored = localStorage.getItem(key);
    const again = newJournalEvent({ ...question, id: 'question-2' });
    for (const batch of [
      [again, newJournalEvent({ ...question, id: 'question-2', body: 'twice' })],
      [again, { ...second, message: { ...second.message, body: 'changed' } }],
      [{ ...again, threadId: 'channel-product' }],
    ]) {
      expect(() => appendPreviewEvents(key, 'channel-general', batch)).toThrow();
      expect(localStorage.getItem(key)).toBe(stored);
    }
  });

  it('never overwrites a corrupt journal', async () => {
    const page = await loadPage();
    await page.appendChatMessage(scope, question);
    const key = [...Array(localStorage.length).keys()]
      .map((i) => localStorage.key(i)!)
      .find((k) => k.startsWith('brivet:chat-history'))!;
    const corrupt = `${localStorage.getItem(key)}{"version":1,`;
    localStorage.setItem(key, corrupt);
    const sentence =
      'The local chat journal is corrupt. Its contents were preserved; restore a backup before continuing.';
    await expect(page.appendChatMessage(scope, { ...question, id: 'q2' })).rejects.toThrow(sentence);
    await expect(page.readChatJournal(scope, 'channel-general')).rejects.toThrow(sentence);
    expect(localStorage.getItem(key)).toBe(corrupt);
  });

  it('says so when local storage cannot be written', async () => {
    const page = await loadPage();
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    try {
      await expect(page.appendChatMessage(scope, question)).rejects.toThrow(
        'Could not save local chat history. Storage may be full or disabled; the previous history was preserved.',
      );
    } finally {
      setItem.mockRestore();
    }
  });
});

it('previews the body of a Brivet-setup question', async () => {
  const page = await loadPage();
  const setup = `<!--brivet-agent-setup:v1-->\n${JSON.stringify({ body: 'Which  role\nfits?', kind: 'x' })}`;
  await page.appendChatMessage(scope, { ...reply, status: 'complete', contentFormat: 'final', body: setup });
  await page.appendChatMessage(scope, { ...question, conversationId: 'c2', body: setup });
  const previews = await page.readChatPreviews(scope);
  expect(previews['channel-general']?.lastMessagePreview).toBe('Which role fits?');
  expect(previews.c2?.lastMessagePreview).toBe(setup.replace(/\s+/g, ' '));
});
