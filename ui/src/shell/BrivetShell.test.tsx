import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { desktopWorkspace } from '../areas/data/workspace/testing/pages';

// Counts renders through icons: the title bar's back button (drawn nowhere else: the bar
// follows nothing of its own, so it draws again only when the whole shell does), a channel
// card's glyph and the sidebar search field's magnifier.
const iconRenders = vi.hoisted(() => ({ titleBar: 0, channelCards: 0, search: 0 }));
vi.mock('react-icons/lu', async (importOriginal) => {
  const icons = await importOriginal<typeof import('react-icons/lu')>();
  type IconProps = Parameters<typeof icons.LuChevronLeft>[0];
  return {
    ...icons,
    LuChevronLeft: (props: IconProps) => {
      iconRenders.titleBar += 1;
      return icons.LuChevronLeft(props);
    },
    LuHash: (props: IconProps) => {
      iconRenders.channelCards += 1;
      return icons.LuHash(props);
    },
    LuSearch: (props: IconProps) => {
      iconRenders.search += 1;
      return icons.LuSearch(props);
    },
  };
});

beforeEach(() => {
  localStorage.clear();
  window.history.replaceState(null, '', '/index.html');
});
afterEach(() => {
  cleanup();
  delete window.__brivetHost;
});

/** A fresh page of the desktop app with the given hash and stored interface state, its shell rendered. */
async function openShell(options: { hash?: string; stored?: Record<string, string> } = {}) {
  window.history.replaceState(null, '', `/index.html${options.hash ?? ''}`);
  for (const [key, value] of Object.entries(options.stored ?? {})) localStorage.setItem(key, value);
  const page = await desktopWorkspace();
  const { HeroUIProvider } = await import('@heroui/react');
  const { BrivetShell } = await import('./BrivetShell');
  // The shell's pages ask for model setup; its dialog is not part of these tests.
  const { ModelSetupProvider } = await import('../areas/behaviour/modelSetup/ModelSetupProvider');
  const { windowNavigator } = await import('../kit/navigation');
  const view = render(
    <HeroUIProvider>
      <ModelSetupProvider>
        <BrivetShell />
      </ModelSetupProvider>
    </HeroUIProvider>,
  );
  await waitFor(() => expect(page.workspace.workspaceStore.getState().status).toBe('ready'), { timeout: 30_000 });
  // A dialog open from the start hides the rest from queries by role.
  await waitFor(() => expect(document.querySelector('#workspace-sidebar h2')?.textContent).toBe('Brivet'));
  return { ...page, view, navigation: () => windowNavigator().store.getState() };
}

const sidebar = () => within(document.getElementById('workspace-sidebar') as HTMLElement);
const sidebarSearch = () => sidebar().getByRole('textbox');
const key = (target: Element, name: string) => fireEvent.keyDown(target, { key: name });
/** Views other than chat, the palette and the dialog load their code when first shown: a while on a busy machine. */
const lazyView = { timeout: 30_000 };

// The first render loads the component kit and every view.
describe('the shell', { timeout: 60_000 }, () => {
  it('shows the seeded workspace in the sidebar, grouped, with the first conversation selected', async () => {
    const { navigation } = await openShell();
    expect(
      sidebar()
        .getAllByRole('heading', { level: 3 })
        .map((heading) => heading.textContent),
    ).toEqual(['Channels', 'Group DMs']);
    expect(sidebar().getByRole('button', { name: /# general/ })).toHaveAttribute('aria-current', 'true');
    expect(navigation().conversationId).toBe('channel-general');
    expect(screen.getByRole('button', { name: 'Workspace overview' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('heading', { level: 1, name: '# general' })).toBeInTheDocument();
  });

  it('draws a new message’s preview in its own card, without drawing the whole window or the other cards again', async () => {
    const { workspace } = await openShell();
    const drawn = { ...iconRenders };
    const now = new Date().toISOString();
    act(() =>
      workspace.showConversationRead('channel-product', {
        lastMessagePreview: 'The launch moved to Friday',
        updatedAt: now,
        seenUntil: now,
      }),
    );
    expect(sidebar().getByRole('button', { name: /# product/ })).toHaveTextContent('The launch moved to Friday');
    expect(iconRenders.titleBar).toBe(drawn.titleBar);
    expect(iconRenders.search).toBe(drawn.search);
    expect(iconRenders.channelCards - drawn.channelCards).toBe(1);
  });

  it('moves a highlight through the sidebar from its search field and opens the highlighted conversation', async () => {
    const { navigation } = await openShell();
    const search = sidebarSearch();
    key(search, 'ArrowUp');
    expect(search).toHaveAttribute('aria-activedescendant', 'sidebar-conversation-gdm-launch');
    key(search, 'ArrowDown');
    expect(search).toHaveAttribute('aria-activedescendant', 'sidebar-conversation-channel-general');
    key(search, 'ArrowDown');
    key(search, 'Escape');
    expect(search).not.toHaveAttribute('aria-activedescendant');
    key(search, 'ArrowDown');
    key(search, 'ArrowDown');
    fireEvent.keyDown(search, { key: 'Enter', shiftKey: true });
    expect(navigation().conversationId).toBe('channel-general');
    key(search, 'Enter');
    expect(navigation().conversationId).toBe('channel-product');
    fireEvent.change(search, { target: { value: 'launch' } });
    expect(search).not.toHaveAttribute('aria-activedescendant');
    expect(localStorage.getItem('brivet-ui-search')).toBe('"launch"');
    expect(sidebar().queryByRole('button', { name: /# general/ })).toBeNull();
  });

  it('starts from the stored sidebar mode, search and dialog, and reads damaged values as their defaults', async () => {
    await openShell({
      stored: {
        'brivet-ui-sidebar-mode': '"dms"',
        'brivet-ui-search': '"herm"',
        'brivet-ui-sidebar-width': '"wide"',
        'brivet-ui-channel-open': 'true',
        'brivet-ui-channel-name': '"design-team"',
      },
    });
    const headings = [...document.querySelectorAll('#workspace-sidebar h3')].map((heading) => heading.textContent);
    // "herm" finds Hermes, and the group DM whose last message names him.
    expect(headings).toEqual(['Connections', 'Group DMs']);
    expect(document.getElementById('sidebar-connection-brivet-hermes')).toHaveTextContent('Hermes');
    expect(document.querySelector('#workspace-sidebar')).toHaveTextContent('Direct messages');
    expect(document.getElementById('brivet-shell')?.style.gridTemplateColumns).toContain('clamp(240px, 352px,');
    const dialog = await screen.findByRole('dialog', {}, lazyView);
    expect(within(dialog).getByRole('textbox', { name: /Channel name/ })).toHaveValue('design-team');
  });

  it('reads stored values of the wrong kind as their defaults', async () => {
    await openShell({
      stored: {
        'brivet-ui-search': '42',
        'brivet-ui-channel-open': '"yes"',
        'brivet-ui-autosave-brivets': '"on"',
        'brivet-ui-sidebar-width': '{',
        'brivet-ui-sidebar-mode': '"everything"',
      },
    });
    expect(sidebarSearch()).toHaveValue('');
    expect(sidebar().getByRole('button', { name: /# general/ })).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.getElementById('brivet-shell')?.style.gridTemplateColumns).toContain('clamp(240px, 352px,');
    fireEvent.click(screen.getByRole('button', { name: 'Profile menu' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Settings' }));
    expect(await screen.findByRole('switch', { name: 'Autosave behavior trees' }, lazyView)).not.toBeChecked();
  });

  it('opens a Brivet’s workflow page from the hash, and leaving the Brivets view removes the hash', async () => {
    await openShell({ hash: '#/brivets/brivet-hermes/workflow', stored: { 'brivet-ui-view': '"settings"' } });
    await waitFor(() => expect(document.activeElement?.id).toBe('brivet-workflow'), lazyView);
    expect(screen.getByRole('heading', { name: 'Behavior Editor' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Channels' }));
    expect(window.location.hash).toBe('');
    expect(localStorage.getItem('brivet-ui-view')).toBe('"chat"');
    act(() => {
      window.location.hash = '#/brivets/brivet-hermes';
      window.dispatchEvent(new HashChangeEvent('hashchange'));
    });
    await waitFor(() => expect(document.activeElement?.id).toBe('brivet-detail'), lazyView);
  });

  it('opens the search palette with Ctrl+T and jumps to the chosen conversation', async () => {
    const { navigation } = await openShell({ stored: { 'brivet-ui-search': '"zzz"' } });
    fireEvent.keyDown(window, { key: 't', code: 'KeyT', ctrlKey: true, altKey: true });
    expect(screen.queryByRole('dialog')).toBeNull();
    // From inside a text field too: the field lets the shortcut through.
    fireEvent.keyDown(sidebarSearch(), { key: 't', code: 'KeyT', ctrlKey: true });
    const paletteInput = () =>
      screen.findByRole('textbox', { name: 'Search channels, DMs, people, and projects' }, lazyView);
    fireEvent.change(await paletteInput(), { target: { value: 'zzz' } });
    expect(screen.getByText('No matching destinations.')).toBeInTheDocument();
    key(await paletteInput(), 'Escape');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    fireEvent.keyDown(window, { key: 't', code: 'KeyT', ctrlKey: true });
    const input = await paletteInput();
    expect(input).toHaveValue('');
    fireEvent.change(input, { target: { value: 'launch' } });
    expect(screen.getAllByRole('option').map((option) => option.id)).toEqual([
      'workspace-search-result-conversation-gdm-launch',
    ]);
    key(input, 'Enter');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(navigation()).toMatchObject({ view: 'chat', sidebar: 'dms', conversationId: 'gdm-launch' });
    expect(localStorage.getItem('brivet-ui-search')).toBe('""');
  });

  it('resizes the sidebar from the keyboard, within its limits, and keeps the width', async () => {
    vi.stubGlobal('innerWidth', 1200);
    await openShell();
    const resizer = screen.getByRole('separator', { name: 'Resize sidebar' });
    key(resizer, 'ArrowRight');
    expect(localStorage.getItem('brivet-ui-sidebar-width')).toBe('368');
    expect(resizer).toHaveAttribute('aria-valuenow', '368');
    key(resizer, 'End');
    expect(localStorage.getItem('brivet-ui-sidebar-width')).toBe('600');
    key(resizer, 'Home');
    key(resizer, 'ArrowLeft');
    expect(localStorage.getItem('brivet-ui-sidebar-width')).toBe('240');
    vi.unstubAllGlobals();
  });

  it('creates a channel from the dialog, refusing a malformed name, and shows it', async () => {
    const { navigation } = await openShell();
    fireEvent.click(sidebar().getByRole('button', { name: 'Create channel' }));
    const dialog = await screen.findByRole('dialog', {}, lazyView);
    const name = within(dialog).getByRole('textbox', { name: /Channel name/ });
    const create = within(dialog).getByRole('button', { name: 'Create channel' });
    expect(create).toBeDisabled();
    fireEvent.change(name, { target: { value: 'design team' } });
    expect(create).toBeDisabled();
    fireEvent.change(name, { target: { value: 'general' } });
    fireEvent.click(create);
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('A channel with that name already exists.');
    fireEvent.change(name, { target: { value: 'Design-Team' } });
    fireEvent.click(create);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull(), lazyView);
    expect(await sidebar().findByRole('button', { name: /# design-team/ })).toHaveAttribute('aria-current', 'true');
    expect(navigation().sidebar).toBe('channels');
    expect(localStorage.getItem('brivet-ui-channel-name')).toBe('""');
  });

  it('opens the direct message with a connection, and shows it in the list', async () => {
    const { navigation } = await openShell({ stored: { 'brivet-ui-sidebar-mode': '"dms"' } });
    fireEvent.click(document.getElementById('sidebar-connection-brivet-hermes') as HTMLElement);
    await waitFor(() => expect(navigation().conversationId).toBe('dm-brivet-hermes'));
    expect(navigation()).toMatchObject({ view: 'chat', sidebar: 'dms' });
    await waitFor(() =>
      expect(document.getElementById('sidebar-conversation-dm-brivet-hermes')).toHaveAttribute('aria-current', 'true'),
    );
    expect(screen.getByRole('button', { name: "Open Hermes's Brivet settings and detail page" })).toBeInTheDocument();
  });

  it('opens a "Create a brivet" thread with the Chief of Staff from the rail', async () => {
    const { navigation } = await openShell();
    fireEvent.click(screen.getByRole('button', { name: 'Create a brivet with Chief of Staff' }));
    await waitFor(() => expect(screen.getByRole('heading', { level: 1, name: 'Create a brivet' })).toBeInTheDocument());
    expect(navigation()).toMatchObject({ view: 'chat', sidebar: 'dms' });
    expect(navigation().conversationId).toMatch(/^dm-thread-/);
  });

  it('opens the Chief of Staff beside the org chart, and closing it returns to the button', async () => {
    await openShell();
    fireEvent.click(screen.getByRole('button', { name: 'Org chart' }));
    // The chart's first visit opens its walkthrough; closing it leaves the chart.
    const walkthrough = await screen.findByRole('dialog', { name: 'Org chart walkthrough' }, lazyView);
    fireEvent.click(within(walkthrough).getByRole('button', { name: 'Close' }));
    const ask = await screen.findByRole('button', { name: 'Ask Chief of Staff' }, lazyView);
    fireEvent.click(ask);
    const panel = await screen.findByRole('region', { name: 'Chief of Staff' }, lazyView);
    expect(within(panel).getByText('Org chart conversation')).toBeInTheDocument();
    expect(within(panel).getByRole('heading', { name: 'Org chart' })).toBeInTheDocument();
    fireEvent.click(within(panel).getByRole('button', { name: 'Close Chief of Staff conversation' }));
    expect(screen.queryByRole('region', { name: 'Chief of Staff' })).toBeNull();
    expect(document.activeElement?.id).toBe('org-ask-chief');
  });

  it('deletes a channel the owner manages from its menu, after asking, and shows the next conversation', async () => {
    const { host, navigation } = await openShell();
    host.handlers.chat_history_read = () => [];
    const generalReads = () =>
      host.callsOf('chat_history_read').filter((args) => args.conversationId === 'channel-general').length;
    // The conversation view reads its journal once when it opens.
    await waitFor(() => expect(generalReads()).toBe(1), lazyView);
    fireEvent.click(screen.getByRole('button', { name: 'Conversation ID actions' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Delete channel' }));
    const dialog = await screen.findByRole('dialog', { name: 'Delete channel?' });
    expect(dialog).toHaveTextContent('Delete this channel and its local message history? This cannot be undone.');
    // A refusal stays in the dialog, which stays open for another try.
    host.handlers.chat_history_read = () => [
      {
        id: 'm1',
        conversationId: 'channel-general',
        senderId: 'brivet-persephone',
        body: '',
        createdAt: '2026-09-01T00:00:00.000Z',
        status: 'working',
        role: 'assistant',
      },
    ];
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete channel' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent(
      'Stop the active reply before deleting this channel.',
    );
    host.handlers.chat_history_read = () => [];
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete channel' }));
    await waitFor(() => expect(sidebar().queryByRole('button', { name: /# general/ })).toBeNull());
    expect(navigation().conversationId).toBe('channel-product');
    expect(generalReads()).toBe(3);
    expect(host.callsOf('chat_history_delete_batch')).toHaveLength(0);
  });
});
