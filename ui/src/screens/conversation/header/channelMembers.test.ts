import { describe, expect, it } from 'vitest';
import type { BrivetConfiguration, Conversation, Participant } from '../../../areas/data/workspace/types';
import { addableMembers, avatarGradient, avatarHue, channelMemberRows } from './channelMembers';

function human(id: string, displayName: string, handle: string): Participant {
  return { id, kind: 'human', displayName, handle, presence: 'online', title: '' };
}

function brivet(id: string, displayName: string, handle: string): BrivetConfiguration {
  return {
    id,
    kind: 'brivet',
    displayName,
    handle,
    presence: 'online',
    title: '',
    brain: '',
    soul: '',
    autonomy: '',
    canPassThroughBrainResults: false,
    systemPrompt: '',
  };
}

const people = {
  me: human('me', 'Avery', 'avery'),
  participants: [human('ana', 'Ana Lima', 'ana')],
  brivets: [brivet('b-hermes', 'Hermes', 'hermes'), brivet('b-iris', 'Iris', 'iris')],
};

function channel(participantIds: string[], memberRoles: Conversation['memberRoles']): Conversation {
  return {
    id: 'channel-x',
    kind: 'channel',
    name: 'x',
    participantIds,
    memberRoles,
    unreadCount: 0,
    lastMessagePreview: '',
    updatedAt: '',
  };
}

describe('channel member rows', () => {
  it('names the user, unknown ids and roles, and offers removal only where the roles allow it', () => {
    const rows = channelMemberRows(
      channel(['me', 'ana', 'gone', 'b-hermes'], { me: 'admin', ana: 'admin', 'b-hermes': 'member' }),
      people,
    );
    expect(rows.map(({ id, name, kind, role, removable }) => [id, name, kind, role, removable])).toEqual([
      ['me', 'Avery (you)', 'human', 'admin', false],
      ['ana', 'Ana Lima', 'human', 'admin', false], // an admin does not remove another admin
      ['gone', 'Unknown member', 'unknown', 'member', true],
      ['b-hermes', 'Hermes', 'brivet', 'member', true],
    ]);
  });

  it('lets a plain member remove nobody', () => {
    const rows = channelMemberRows(channel(['me', 'ana'], { ana: 'owner' }), people);
    expect(rows.map((row) => row.removable)).toEqual([false, false]);
  });
});

describe('people who can be added', () => {
  const partial = channel(['me', 'ana'], { me: 'owner', ana: 'member' });
  it.each([
    ['', ['b-hermes', 'b-iris']],
    ['HER', ['b-hermes']],
    ['@iri', ['b-iris']],
    ['s @h', ['b-hermes']], // across the name and the handle
    ['nobody', []],
  ])('the query %j finds %j', (query, ids) => {
    const { candidates, nobodyLeft } = addableMembers(partial, people, query);
    expect(candidates.map((person) => person.id)).toEqual(ids);
    expect(nobodyLeft).toBe(false);
  });

  it('says when everybody is already a member', () => {
    const full = channel(['me', 'ana', 'b-hermes', 'b-iris'], { me: 'owner' });
    expect(addableMembers(full, people, '')).toEqual({ candidates: [], nobodyLeft: true });
  });
});

describe('stand-in avatars of Brivets', () => {
  it.each([
    ['', 0],
    ['a', 97],
    ['ab', 225], // 97 × 31 + 98 = 3105
    ['abc', 234], // 225 × 31 + 99 = 7074
  ])('folds %j to the hue %i', (id, hue) => {
    expect(avatarHue(id)).toBe(hue);
  });

  it('draws the highlight and the gradient from that hue', () => {
    // "a" gives 97: the highlight at 162, the gradient from 97 to 192.
    expect(avatarGradient('a')).toBe(
      'radial-gradient(circle at 15% 15%, hsl(162, 85%, 75%), transparent 55%), ' +
        'linear-gradient(135deg, hsl(97, 65%, 45%), hsl(192, 70%, 30%))',
    );
  });
});
