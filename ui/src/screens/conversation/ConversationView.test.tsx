import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { desktopWorkspace } from '../../areas/data/workspace/testing/pages';

// Each body drawn, in order: a row drawn again draws its body again.
const drawn = vi.hoisted(() => [] as string[]);
vi.mock('../../areas/data/messages/MarkdownBody', () => ({
  MarkdownBody: ({ body }: { body: string }) => {
    drawn.push(body);
    return <p>{body}</p>;
  },
}));

const message = (index: number, body: string): LocalChatMessage => ({
  id: `m${index}`,
  conversationId: 'channel-general',
  senderId: 'human-jordan',
  body,
  createdAt: new Date(Date.UTC(2026, 8, 1, 0, index)).toISOString(),
  status: 'sent',
  role: 'user',
});
const MESSAGES = [message(1, 'first body'), message(2, 'second body'), message(3, 'third body')];

beforeEach(() => {
  localStorage.clear();
  // jsdom lays nothing out: the list and each row take a size, so the list draws its rows.
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue(
    DOMRect.fromRect({ width: 800, height: 600 }),
  );
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__brivetHost;
});

async function openConversation() {
  const page = await desktopWorkspace();
  page.host.handlers.remote_runs_list = () => [];
  page.host.handlers.chat_history_read = ({ conversationId }) => (conversationId === 'channel-general' ? MESSAGES : []);
  await page.workspace.refreshWorkspace();
  const { HeroUIProvider } = await import('@heroui/react');
  const { ModelSetupProvider } = await import('../../areas/behaviour/modelSetup/ModelSetupProvider');
  const { ConversationView } = await import('./ConversationView');
  const { brivetChatSession } = await import('../../areas/behaviour/engine/registry');
  const snapshot = page.workspace.workspaceStore.getState().snapshot!;
  const conversation = snapshot.conversations.find((candidate) => candidate.id === 'channel-general')!;
  const noop = () => undefined;
  render(
    <HeroUIProvider>
      <ModelSetupProvider>
        <ConversationView
          conversation={conversation}
          title="# general"
          onOpenBrivet={noop}
          onOpenParticipant={noop}
          onOpenConversation={noop}
        />
      </ModelSetupProvider>
    </HeroUIProvider>,
  );
  for (const { body } of MESSAGES) await screen.findByText(body);
  // The messages settle (loading ends, the deferred render lands) before counting.
  await waitFor(() => expect(document.getElementById('message-list')).toHaveAttribute('aria-busy', 'false'));
  drawn.length = 0;
  const session = brivetChatSession(page.workspace.chatScope(snapshot), 'channel-general');
  return { page, session };
}

describe('the conversation view', { timeout: 60_000 }, () => {
  it('draws again only the message that changed, and no message for a change elsewhere in the workspace', async () => {
    const { page, session } = await openConversation();

    // Another conversation's preview changes the workspace's conversation list.
    act(() =>
      page.workspace.showConversationRead('channel-product', {
        lastMessagePreview: 'news elsewhere',
        updatedAt: '2026-09-02T00:00:00.000Z',
        seenUntil: '2026-09-02T00:00:00.000Z',
      }),
    );
    expect(
      page.workspace.workspaceStore.getState().snapshot!.conversations.find((c) => c.id === 'channel-product')
        ?.lastMessagePreview,
    ).toBe('news elsewhere');
    expect(drawn).toEqual([]);

    // One message changes the way a streamed piece changes it: through the session's view of its messages.
    const core = (session as unknown as { core: { show(message: LocalChatMessage): void } }).core;
    act(() => core.show({ ...MESSAGES[1]!, body: 'second body, edited' }));
    await screen.findByText('second body, edited');
    expect(drawn).toEqual(['second body, edited']);
  });

  it('draws a row’s menu when the focus reaches its button, and keeps the focus on it', async () => {
    await openConversation();
    const [resting] = screen.getAllByRole('button', { name: 'Message actions' });
    expect(resting).not.toHaveAttribute('aria-expanded');
    act(() => resting!.focus());
    await waitFor(() => expect(document.activeElement).toHaveAttribute('aria-expanded', 'false'));
    expect(document.activeElement).toHaveAccessibleName('Message actions');
  });

  it('draws a row’s menu for a pointer resting on it, also one that moved there without entering', async () => {
    await openConversation();
    const rows = () => screen.getAllByRole('article');
    const trigger = (row: HTMLElement) => row.querySelector('button[aria-label="Message actions"][aria-expanded]');
    // Passed over: no menu.
    fireEvent.pointerEnter(rows()[0]!);
    fireEvent.pointerLeave(rows()[0]!);
    // A row drawn anew beneath a still pointer gets its first event when the pointer moves.
    fireEvent.pointerMove(rows()[1]!);
    await waitFor(() => expect(trigger(rows()[1]!)).not.toBeNull());
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(trigger(rows()[0]!)).toBeNull();
  });
});
