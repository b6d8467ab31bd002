import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { previewWorkspace } from '../../data/workspace/testing/pages';
import { conversationContext } from '../../data/conversations/conversationContext';

beforeEach(() => localStorage.clear());
afterEach(() => delete window.__brivetHost);

async function setUp() {
  const workspace = await previewWorkspace();
  const snapshot = await workspace.getWorkspaceSnapshot();
  const product = snapshot.conversations.find((conversation) => conversation.id === 'channel-product')!;
  const { brivetChatSession, dispatchBrivetDm } = await import('./registry');
  const { readChatJournal } = await import('../../data/journal');
  const sending = {
    ...conversationContext(snapshot, product),
    eventCause: { chainId: 'chain-1', parentMessageId: 'message-1', depth: 1 },
  };
  return { sending, dispatchBrivetDm, brivetChatSession, readChatJournal };
}

describe('Brivet-to-Brivet direct messages', () => {
  it("deliver one at a time, in order, into the two Brivets' own conversation", async () => {
    const { sending, dispatchBrivetDm, readChatJournal } = await setUp();
    dispatchBrivetDm(sending, 'brivet-persephone', 'brivet-hermes', 'First: the migration note.', 2);
    dispatchBrivetDm(sending, 'brivet-persephone', 'brivet-hermes', 'Second: the launch date.', 2);
    const conversationId = 'agent-dm-brivet-hermes-brivet-persephone';
    // Hermes answers each one too; only the delivered messages are looked at here.
    const delivered = async () =>
      (await readChatJournal(sending.scope, conversationId)).filter(
        (message) => message.senderId === 'brivet-persephone',
      );
    await vi.waitFor(async () => expect(await delivered()).toHaveLength(2), { timeout: 10_000 });
    const journal = await delivered();
    expect(
      journal.map((message) => [message.body, message.turnId, message.eventDepth, message.replyToMessageId]),
    ).toEqual([
      ['First: the migration note.', 'chain-1', 2, 'message-1'],
      ['Second: the launch date.', 'chain-1', 2, 'message-1'],
    ]);
  }, 20_000);

  it('refuse an empty or oversized body at once, and report a failed delivery where it was sent', async () => {
    const { sending, dispatchBrivetDm, brivetChatSession } = await setUp();
    expect(() => dispatchBrivetDm(sending, 'brivet-persephone', 'brivet-hermes', '  ', 2)).toThrow(
      'A DM must contain 1–10,000 characters.',
    );
    expect(() => dispatchBrivetDm(sending, 'brivet-persephone', 'brivet-hermes', 'x'.repeat(10_001), 2)).toThrow(
      'A DM must contain 1–10,000 characters.',
    );
    dispatchBrivetDm(sending, 'brivet-persephone', 'brivet-ghost', 'hello', 2);
    await vi.waitFor(() =>
      expect(brivetChatSession(sending.scope, 'channel-product').snapshot().error).toBe(
        'Agent DM delivery failed: Choose another Brivet in this workspace.',
      ),
    );
  });
});
