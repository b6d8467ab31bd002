import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { previewWorkspace } from '../../data/workspace/testing/pages';

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

describe('sending an owner message from outside a conversation view', () => {
  it('saves the message in the journal and lets the member Brivets take it up', async () => {
    const workspace = await previewWorkspace();
    const { sendMessage } = await import('./sendMessage');
    const snapshot = await workspace.getWorkspaceSnapshot();
    const scope = workspace.chatScope(snapshot);
    const sent = await sendMessage({ conversationId: 'channel-general', body: '  @persephone ship it?  ' }, scope);
    expect(sent).toMatchObject({ body: '@persephone ship it?', senderId: 'human-avery', role: 'user', status: 'sent' });

    const { readChatJournal } = await import('../../data/journal');
    expect((await readChatJournal(scope, 'channel-general')).map((message) => message.id)).toEqual([sent.id]);
    const { brivetChatSession } = await import('./');
    const session = brivetChatSession(scope, 'channel-general');
    await new Promise<void>((resolve) => {
      const check = () => !session.snapshot().busy && (stop(), resolve());
      const stop = session.subscribe(check);
      check();
    });
    // The browser preview has no model relay: the addressed Brivet's reply fails with the reason, saved.
    const desktopOnly = 'Open the Brivet desktop app to chat using your saved OpenRouter key.';
    const receipts = session.snapshot().events.map((receipt) => [receipt.brivetId, receipt.addressed, receipt.status]);
    expect(receipts).toEqual([['brivet-persephone', true, 'failed']]);
    const reply = (await readChatJournal(scope, 'channel-general')).find((message) => message.id !== sent.id);
    expect(reply).toMatchObject({ senderId: 'brivet-persephone', status: 'failed', error: desktopOnly });
    expect(session.snapshot().modelSetupRequest).toEqual({ messageId: reply!.id, model: 'gpt-5' });
    expect(session.snapshot().error).toBeUndefined();
  }, 20_000);

  it.each([
    [
      'a conversation the owner is not in',
      { conversationId: 'channel-nowhere', body: 'hi' },
      'Only members of the current conversation can send messages.',
    ],
    [
      'a blank body',
      { conversationId: 'channel-general', body: '   ' },
      'Enter a message with up to 100,000 characters.',
    ],
    [
      'a body over 100,000 characters',
      { conversationId: 'channel-general', body: 'x'.repeat(100_001) },
      'Enter a message with up to 100,000 characters.',
    ],
  ])('refuses %s', async (_, input, sentence) => {
    const workspace = await previewWorkspace();
    const { sendMessage } = await import('./sendMessage');
    const scope = workspace.chatScope(await workspace.getWorkspaceSnapshot());
    await expect(sendMessage(input, scope)).rejects.toThrow(sentence);
    await expect(
      sendMessage({ conversationId: 'channel-general', body: 'hi' }, { ...scope, userId: 'human-jordan' }),
    ).rejects.toThrow('Only members of the current conversation can send messages.');
  });
});
