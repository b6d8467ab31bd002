import { describe, expect, it, vi } from 'vitest';
import { formatMemberCount } from './members';
import { brivetHandleError, mentionedNonMembers, mentionsHere, reservedNameError, uniqueHandle } from './mentions';
import { DEFAULT_BRIVET_NAMES, pickDefaultName } from './names';
import {
  canManageChannel,
  canRemoveChannelMember,
  canViewConversation,
  isHierarchicalManager,
  managementChain,
  validateBrivetReportingLine,
  validateReportingLine,
  workspaceModeratorIds,
} from './rules';
import { rankWorkspaceSearch, type WorkspaceSearchResult } from './search';
import { SEED_WORKSPACE } from './seed';
import type { BrivetConfiguration, Conversation, OrgChartEntry, Participant } from './types';

const person = (id: string, handle = id): Participant => ({
  id,
  kind: 'human',
  displayName: id,
  handle,
  presence: 'online',
  title: '',
});
const brivet = (id: string, handle = id): BrivetConfiguration => ({
  ...SEED_WORKSPACE.brivets[0]!,
  id,
  handle,
  displayName: id.toUpperCase(),
});
const chart = (lines: Record<string, string | undefined>): OrgChartEntry[] =>
  Object.entries(lines).map(([id, managerId]) => ({ ...person(id), ...(managerId ? { managerId } : {}) }));
const channel = (
  roles: Record<string, 'owner' | 'admin' | 'member'>,
  kind: Conversation['kind'] = 'channel',
): Conversation => ({
  id: 'channel-x',
  kind,
  name: 'x',
  participantIds: Object.keys(roles),
  memberRoles: roles,
  unreadCount: 0,
  lastMessagePreview: '',
  updatedAt: '',
});

describe('management', () => {
  const org = chart({ owner: undefined, chief: 'owner', a: 'chief', b: 'a' });

  it.each<[string, OrgChartEntry[], string, string, boolean]>([
    ['the owner above a report of a report', org, 'owner', 'b', true],
    ['a direct manager', org, 'a', 'b', true],
    ['a report above its manager', org, 'b', 'a', false],
    ['oneself', org, 'a', 'a', false],
    ['a manager not on the chart', org, 'ghost', 'a', false],
    ['a subject not on the chart', org, 'owner', 'ghost', false],
    ['a chain that loops above the manager', chart({ owner: 'x', x: 'y', y: 'x', a: 'owner' }), 'owner', 'a', false],
    ['a chain that breaks above the manager', chart({ owner: 'gone', a: 'owner' }), 'owner', 'a', false],
  ])('%s', (_, entries, manager, subject, expected) => {
    expect(isHierarchicalManager(entries, manager, subject)).toBe(expected);
  });

  it('lists the chain nearest first, and nothing for a loop', () => {
    expect(managementChain(org, 'b').map((entry) => entry.id)).toEqual(['a', 'chief', 'owner']);
    expect(managementChain(chart({ a: 'b', b: 'a' }), 'a')).toEqual([]);
  });

  it.each([
    ['b', 'owner', undefined],
    ['a', 'a', 'Choose another workspace member as manager.'],
    ['a', 'ghost', 'Choose another workspace member as manager.'],
    ['a', 'b', 'Reporting lines must not form a cycle.'],
    ['chief', 'b', 'Reporting lines must not form a cycle.'],
  ])('%s reporting to %s: %s', (subject, manager, sentence) => {
    expect(validateReportingLine(org, subject, manager)).toBe(sentence);
  });

  it('requires a Brivet for a Brivet reporting line', () => {
    expect(validateBrivetReportingLine({ brivets: [brivet('a')], orgChart: org }, 'b', 'owner')).toBe(
      'Choose a workspace Brivet.',
    );
    expect(validateBrivetReportingLine({ brivets: [brivet('b')], orgChart: org }, 'b', 'owner')).toBeUndefined();
  });
});

describe('channels and visibility', () => {
  it.each<[string, string, string, boolean]>([
    ['owner', 'admin', 'an owner removes an admin', true],
    ['owner', 'member', 'an owner removes a member', true],
    ['admin', 'member', 'an admin removes a member', true],
    ['admin', 'admin2', 'an admin removes another admin', false],
    ['admin', 'owner', 'an admin removes the owner', false],
    ['owner', 'owner', 'the owner removes themselves', false],
    ['member', 'unlisted', 'a member removes a member', false],
    ['owner', 'outsider', 'an owner removes a non-member', false],
  ])('%s → %s (%s)', (actor, target, _, expected) => {
    const conversation = channel({ owner: 'owner', admin: 'admin', admin2: 'admin', member: 'member' });
    conversation.participantIds.push('unlisted');
    expect(canRemoveChannelMember(conversation, actor, target)).toBe(expected);
  });

  it('lets owners and admins manage channels only', () => {
    expect(canManageChannel(channel({ me: 'admin' }), 'me')).toBe(true);
    expect(canManageChannel(channel({ me: 'member' }), 'me')).toBe(false);
    expect(canManageChannel(channel({ me: 'owner' }, 'group-dm'), 'me')).toBe(false);
  });

  it('shows the owner their conversations and the DMs of Brivets they manage', () => {
    const snapshot = {
      me: person('owner'),
      brivets: [brivet('mine'), brivet('theirs')],
      orgChart: chart({ owner: undefined, mine: 'owner', boss: undefined, theirs: 'boss' }),
    };
    const dm = (ids: string[], kind: Conversation['kind'] = 'dm') => ({ ...channel({}, kind), participantIds: ids });
    expect(canViewConversation(snapshot, dm(['owner', 'x']))).toBe(true);
    expect(canViewConversation(snapshot, dm(['mine', 'theirs']))).toBe(true);
    expect(canViewConversation(snapshot, dm(['theirs', 'boss']))).toBe(false);
    expect(canViewConversation(snapshot, dm(['mine'], 'channel'))).toBe(false);
  });

  it('lists moderators with the chief unless it stepped down', () => {
    expect(workspaceModeratorIds({ id: 'w', name: '', tagline: '', moderatorIds: ['a'], chiefOfStaffId: 'c' })).toEqual(
      ['a', 'c'],
    );
    expect(
      workspaceModeratorIds({ id: 'w', name: '', tagline: '', chiefOfStaffId: 'c', chiefModerates: false }),
    ).toEqual([]);
  });
});

describe('mentions', () => {
  it.each([
    ['@here please look', true],
    ['Ping @Here.', true],
    ['(@HERE)', true],
    ['mail me at team@here.com', false],
    ['a@here', false],
    ['@here-team', false],
    ['@here.example', false],
    ['`@here`', false],
    ['@herein', false],
    ['@здесь', false],
  ])('mentionsHere(%s) is %s', (text, expected) => {
    expect(mentionsHere(text)).toBe(expected);
  });

  it('names the mentioned people who are not in the channel, by Unicode handles', () => {
    const people = [
      person('ana', 'Ana'),
      person('zoë', 'zoë'),
      person('bo', 'bo'),
      person('ana', 'Ana'),
      person('here', 'here'),
    ];
    const conversation = { ...channel({ bo: 'owner' }) };
    const found = mentionedNonMembers(conversation, people, '@ana and @ZOË, @bo, @here; mail x@ana.org');
    expect(found.map((p) => p.id)).toEqual(['ana', 'zoë']);
    expect(mentionedNonMembers({ ...conversation, kind: 'dm' }, people, '@ana')).toEqual([]);
  });
});

describe('handles and names', () => {
  const snapshot = {
    me: person('owner', 'avery'),
    participants: [person('j', 'Jordan ')],
    brivets: [brivet('b', 'hermes')],
  };
  it.each([
    ['@Project', '@project is reserved for project references. Choose another handle.'],
    ['new handle', 'Use letters, numbers, or hyphens for the handle.'],
    ['', 'Use letters, numbers, or hyphens for the handle.'],
    [' HERE ', '@here is reserved for channel mentions. Choose another handle.'],
    ['jordan', '@jordan is already taken. Choose another handle.'],
    ['Avery', '@avery is already taken. Choose another handle.'],
    ['new-one', undefined],
  ])('brivetHandleError(%s)', (handle, sentence) => {
    expect(brivetHandleError(handle, snapshot)).toBe(sentence);
  });

  it('reserves the name Project', () => {
    expect(reservedNameError(' @PROJECT ')).toBe('Project is reserved for project references. Choose another name.');
    expect(reservedNameError('Projects')).toBeUndefined();
  });

  it.each<[string, string[], string]>([
    ['Project', [], 'project2'],
    ['!!!', [], 'brivet'],
    ['Ada Lovelace', ['adalovelace', ' AdaLovelace2 '], 'adalovelace3'],
    ['Zoë', [], 'zo'],
  ])('uniqueHandle(%s)', (name, taken, handle) => {
    expect(uniqueHandle(name, taken)).toBe(handle);
  });

  it('draws from 264 default names and starts over when all are used', () => {
    expect(DEFAULT_BRIVET_NAMES).toHaveLength(264);
    expect(DEFAULT_BRIVET_NAMES.slice(0, 3)).toEqual(['Athena', 'Apollo', 'Artemis']);
    expect(DEFAULT_BRIVET_NAMES[133]).toBe('Saga');
    const used = DEFAULT_BRIVET_NAMES.filter((name) => name !== 'Zeus');
    expect(pickDefaultName(used)).toBe('Zeus');
    const all = [...DEFAULT_BRIVET_NAMES];
    const random = vi.spyOn(Math, 'random').mockReturnValue(0);
    try {
      expect(pickDefaultName(all, 'Athena')).toBe('Apollo');
      expect(all).toEqual([]);
    } finally {
      random.mockRestore();
    }
  });
});

describe('workspace search', () => {
  const result = (label: string, hint: string, kind: WorkspaceSearchResult['kind'] = 'conversation') => ({
    id: label,
    label,
    hint,
    kind,
  });
  const results = [
    result('#general', 'Channel'),
    result('General plans', 'Project', 'project'),
    result('Gen', 'Person · @gen', 'person'),
    result('Alpha', 'Direct message'),
  ];

  it('keeps results holding every word, exact matches first, then prefixes, then by label', () => {
    expect(rankWorkspaceSearch(results, ' GEN ').map((r) => r.label)).toEqual(['Gen', 'General plans', '#general']);
    expect(rankWorkspaceSearch(results, 'general channel').map((r) => r.label)).toEqual(['#general']);
    expect(rankWorkspaceSearch(results, '/gen').map((r) => r.label)).toEqual(['General plans']);
    expect(rankWorkspaceSearch(results, '').map((r) => r.label)).toEqual(['#general', 'Alpha', 'Gen', 'General plans']);
    expect(
      rankWorkspaceSearch(
        Array.from({ length: 40 }, (_, i) => result(`c${i}`, '')),
        'c',
      ),
    ).toHaveLength(30);
  });

  it.each([
    [10, '10'],
    [11, '10+'],
    [600, '500+'],
    [1_000, '1k+'],
    [2_000_000_000, '1B+'],
  ])('formatMemberCount(%i) is %s', (count, label) => {
    expect(formatMemberCount(count)).toBe(label);
  });
});
