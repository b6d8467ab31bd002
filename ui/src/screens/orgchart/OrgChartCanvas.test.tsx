import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { profileKey } from '../../areas/data/media/profileRecord';
import { chatScope } from '../../areas/data/workspace/scope';
import { SEED_WORKSPACE } from '../../areas/data/workspace/seed';
import type {
  DerivedWorkspaceSnapshot,
  OrgChartEntry,
  OrganizationGroup,
  Participant,
} from '../../areas/data/workspace/types';
import { OrgChartCanvas } from './OrgChartCanvas';
import { walkthroughStorageKey } from './walkthrough';

const OWNER: Participant = {
  id: 'owner',
  kind: 'human',
  displayName: 'Avery',
  handle: 'avery',
  presence: 'online',
  title: 'Founder',
};

function snapshot(orgChart: OrgChartEntry[], chiefOfStaffId?: string): DerivedWorkspaceSnapshot {
  return {
    workspace: { id: 'w', name: 'W', tagline: '', ...(chiefOfStaffId ? { chiefOfStaffId } : {}) },
    me: OWNER,
    conversations: [],
    participants: [],
    brivets: [],
    orgChart,
    organizationGroups: [],
    brivetChannels: {},
  };
}

const walkthroughKey = () => walkthroughStorageKey(chatScope(snapshot([])));
const CHIEF = { ...OWNER, id: 'chief', displayName: 'Chief', title: 'Workspace coordinator', managerId: 'owner' };

// Most cases look at the chart itself: the walkthrough counts as seen.
beforeEach(() => localStorage.setItem(walkthroughKey(), 'true'));
afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.useRealTimers();
});

describe('the chart canvas', () => {
  it('labels each card with its name and title, the chief as Chief of staff', async () => {
    render(<OrgChartCanvas snapshot={snapshot([OWNER, CHIEF], 'chief')} onChanged={() => undefined} />);
    expect(await screen.findByRole('group', { name: 'Avery, Founder' })).toBeInTheDocument();
    expect(screen.getByRole('group', { name: 'Chief, Chief of staff' })).toHaveTextContent('Chief of staff');
    expect(screen.queryByText('Only you are on the chart')).toBeNull();
  });

  it('explains an empty chart', async () => {
    render(<OrgChartCanvas snapshot={snapshot([])} onChanged={() => undefined} />);
    expect(await screen.findByText('Only you are on the chart')).toBeInTheDocument();
    expect(screen.getByRole('region', { name: 'Organization reporting hierarchy' })).toBeInTheDocument();
  });

  it('shows a Brivet’s saved avatar, and initials for a person', async () => {
    const image = 'data:image/png;base64,iVBORw0KGgo=';
    const seeded = SEED_WORKSPACE.brivets.find((brivet) => brivet.id === 'brivet-persephone')!;
    const brivet: OrgChartEntry = { ...seeded, managerId: 'owner' };
    localStorage.setItem(profileKey(chatScope(snapshot([])), brivet.id), JSON.stringify({ avatar: image }));
    render(<OrgChartCanvas snapshot={snapshot([OWNER, brivet])} onChanged={() => undefined} />);
    const card = await screen.findByRole('group', { name: new RegExp(`^${brivet.displayName},`) });
    expect(card.querySelector('img')?.getAttribute('src')).toBe(image);
    const owner = screen.getByRole('group', { name: 'Avery, Founder' });
    expect(owner.querySelector('img')).toBeNull();
    expect(owner).toHaveTextContent(/^A/);
  });

  it('opens the walkthrough by itself until it is closed once', async () => {
    localStorage.removeItem(walkthroughKey());
    const { unmount } = render(<OrgChartCanvas snapshot={snapshot([OWNER])} onChanged={() => undefined} />);
    const dialog = await screen.findByRole('dialog');
    expect(dialog).toHaveTextContent('Org chart walkthrough');
    expect(dialog).toHaveTextContent('Step 1 of 3');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Show result' }));
    expect(within(dialog).getByRole('status')).toHaveTextContent('The Research pod now has a #research channel.');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(localStorage.getItem(walkthroughKey())).toBe('true');
    unmount();
    render(<OrgChartCanvas snapshot={snapshot([OWNER])} onChanged={() => undefined} />);
    await screen.findByRole('group', { name: 'Avery, Founder' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('announces groups that appear, and closes the notice after seven seconds', async () => {
    const pod: OrganizationGroup = {
      id: 'pod-1',
      kind: 'pod',
      name: 'Research',
      bounds: { x: 0, y: 0, width: 300, height: 200 },
      memberIds: [],
      channelId: 'channel-research',
    };
    const before = snapshot([OWNER]);
    const { rerender } = render(<OrgChartCanvas snapshot={before} onChanged={() => undefined} />);
    await screen.findByRole('group', { name: 'Avery, Founder' });
    expect(document.getElementById('org-chart-notice')).toBeNull();
    vi.useFakeTimers();
    const channel = { id: 'channel-research', kind: 'channel' as const, name: 'research', participantIds: [] };
    const after = {
      ...before,
      organizationGroups: [pod],
      conversations: [{ ...channel, unreadCount: 0, lastMessagePreview: '', updatedAt: '' }],
    };
    rerender(<OrgChartCanvas snapshot={after} onChanged={() => undefined} />);
    expect(document.getElementById('org-chart-notice')).toHaveTextContent(
      'Created Research pod and #research channel.',
    );
    act(() => {
      vi.advanceTimersByTime(6_900);
    });
    expect(document.getElementById('org-chart-notice')).not.toBeNull();
    act(() => {
      vi.advanceTimersByTime(200);
    });
    expect(document.getElementById('org-chart-notice')).toBeNull();
  });

  it('moves a card from the keyboard with the drag rules, showing a refusal under the chart', async () => {
    render(<OrgChartCanvas snapshot={snapshot([OWNER, CHIEF], 'chief')} onChanged={() => undefined} />);
    const owner = await screen.findByRole('group', { name: 'Avery, Founder' });
    owner.focus();
    fireEvent.keyDown(owner, { key: 'Enter' });
    expect(screen.getByText(/^Moving Avery\./)).toBeInTheDocument();
    fireEvent.keyDown(owner, { key: 'ArrowDown' });
    expect(screen.getByRole('group', { name: 'Chief, Chief of staff' }).querySelector('[data-drop]')).toHaveAttribute(
      'data-drop',
      'invalid',
    );
    fireEvent.keyDown(owner, { key: ' ' });
    expect(screen.getByRole('alert')).toHaveTextContent('Only a hierarchical manager can change a reporting line.');
    expect(screen.queryByText(/^Moving Avery\./)).toBeNull();
  });
});
