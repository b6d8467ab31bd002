import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Conversation, Participant } from '../../areas/data/workspace/types';
import { NonMemberNotices, type ChannelInvites } from './NonMemberNotices';

function person(id: string, displayName: string, handle: string): Participant {
  return { id, kind: 'human', displayName, handle, presence: 'online', title: '' };
}

const channel: Conversation = {
  id: 'channel-x',
  kind: 'channel',
  name: 'x',
  participantIds: ['me', 'ana'],
  unreadCount: 0,
  lastMessagePreview: '',
  updatedAt: '',
};
const people = [person('me', 'Avery', 'avery'), person('ana', 'Ana', 'ana'), person('bo', 'Bo Chen', 'bo')];
const ABSENT = 'Bo Chen is not a member here. They won’t receive this message or channel context.';

function invites(fields: Partial<ChannelInvites>): ChannelInvites {
  return { channel, people, canInvite: true, inviting: undefined, invite: vi.fn(), ...fields };
}

afterEach(cleanup);

describe('notices for people a channel text does not reach', () => {
  it.each([
    ['a member', 'hi @ana', false],
    ['a non-member', 'hi @bo', true],
    ['a non-member in another case', 'hi @BO.', true],
    ['an address, not a mention', 'mail bo@bo.example', false],
  ])('mentioning %s shows the notice: %s', (_, text, shown) => {
    render(<NonMemberNotices invites={invites({})} text={text} />);
    expect(screen.queryByText(ABSENT) !== null).toBe(shown);
  });

  it('offers the invitation to a channel manager and reports it while it runs', () => {
    const invite = vi.fn();
    const { rerender } = render(<NonMemberNotices invites={invites({ invite })} text="@bo" />);
    fireEvent.click(screen.getByRole('button', { name: 'Invite to channel' }));
    expect(invite).toHaveBeenCalledWith('bo');
    rerender(<NonMemberNotices invites={invites({ invite, inviting: 'bo' })} text="@bo" />);
    expect(screen.getByRole('button', { name: /Inviting…/ })).toHaveProperty('disabled', true);
  });

  it('tells anyone else to ask a channel owner or admin', () => {
    render(<NonMemberNotices invites={invites({ canInvite: false })} text="@bo" />);
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByText('Ask a channel owner or admin to invite them.')).toBeTruthy();
  });

  it('says nothing outside channels', () => {
    render(<NonMemberNotices invites={undefined} text="@bo" />);
    expect(screen.queryByRole('note')).toBeNull();
  });
});
