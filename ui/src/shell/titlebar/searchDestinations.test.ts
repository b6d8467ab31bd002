import { describe, expect, it } from 'vitest';
import { rankWorkspaceSearch } from '../../areas/data/workspace/search';
import { AVERY, brivet, conversation, person, snapshotWith } from '../testing/snapshotFixture';
import { searchDestinations } from './searchDestinations';

const snapshot = snapshotWith({
  conversations: [
    conversation('channel-docs', 'channel', 'docs'),
    conversation('dm-hermes', 'dm', 'Hermes'),
    conversation('thread-1', 'dm', 'Launch notes', { parentConversationId: 'dm-hermes' }),
    conversation('gdm-1', 'group-dm', 'Launch room'),
  ],
  participants: [AVERY, person('human-kim', 'Kim Doe', 'kim'), person('human-jordan', 'Jordan Vale', 'jordan')],
  brivets: [brivet('brivet-hermes', 'Hermes'), brivet('brivet-persephone', 'Persephone')],
});
const projects = [
  { id: 'p1', name: 'Documentation site' },
  { id: 'p2', name: 'Mobile app' },
];

describe('the search palette’s destinations', () => {
  it('lists projects, conversations, then people and Brivets other than the owner and the seed samples', () => {
    expect(searchDestinations(snapshot, projects).map(({ id, label, hint }) => [id, label, hint])).toEqual([
      ['project-p1', 'Documentation site', 'Project'],
      ['project-p2', 'Mobile app', 'Project'],
      ['conversation-channel-docs', '#docs', 'Channel'],
      ['conversation-dm-hermes', 'Hermes', 'Direct message'],
      ['conversation-thread-1', 'Launch notes', 'Thread · Hermes'],
      ['conversation-gdm-1', 'Launch room', 'Group DM'],
      ['person-human-kim', 'Kim Doe', 'Person · @kim'],
      ['person-brivet-hermes', 'Hermes', 'Brivet · @hermes'],
    ]);
  });

  it('lists a member who is both a person and a Brivet once, and only projects before a workspace loads', () => {
    const twice = snapshotWith({ participants: [AVERY, person('x', 'X')], brivets: [brivet('x', 'X')] });
    expect(searchDestinations(twice).map((result) => result.id)).toEqual(['person-x']);
    expect(searchDestinations(undefined, projects).map((result) => result.kind)).toEqual(['project', 'project']);
  });

  it.each<[string, string[]]>([
    ['/doc', ['project-p1']],
    ['launch', ['conversation-thread-1', 'conversation-gdm-1']],
    ['hermes', ['conversation-dm-hermes', 'person-brivet-hermes', 'conversation-thread-1']],
    ['brivet', ['person-brivet-hermes']],
    ['nothing like it', []],
  ])('ranks the query %s', (query, ids) => {
    expect(rankWorkspaceSearch(searchDestinations(snapshot, projects), query).map((result) => result.id)).toEqual(ids);
  });
});
