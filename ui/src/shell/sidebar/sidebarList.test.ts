import { describe, expect, it } from 'vitest';
import type { SidebarMode } from '../../kit/navigation';
import { AVERY, brivet, conversation, person, snapshotWith } from '../testing/snapshotFixture';
import { activeCardId, sidebarCards, sidebarConnections, sidebarGroups } from './sidebarList';

const at = (minute: number) => `2026-08-05T10:${String(minute).padStart(2, '0')}:00.000Z`;

const conversations = [
  conversation('channel-general', 'channel', 'general', {
    description: 'Company-wide',
    lastMessagePreview: 'Standup notes',
    updatedAt: at(10),
  }),
  conversation('dm-hermes', 'dm', 'Hermes', { lastMessagePreview: 'Draft ready', updatedAt: at(5) }),
  conversation('thread-old', 'dm', 'Old thread', {
    parentConversationId: 'dm-hermes',
    lastMessagePreview: 'earlier',
    updatedAt: at(1),
  }),
  conversation('thread-new', 'dm', 'Launch plan', {
    parentConversationId: 'dm-hermes',
    lastMessagePreview: 'Ship Friday',
    updatedAt: at(20),
  }),
  conversation('thread-silent', 'dm', 'Empty thread', { parentConversationId: 'dm-hermes', updatedAt: at(59) }),
  conversation('gdm-launch', 'group-dm', 'Launch room', { lastMessagePreview: 'Migration note', updatedAt: at(3) }),
  conversation('thread-tie', 'group-dm', 'Tied', {
    parentConversationId: 'gdm-launch',
    lastMessagePreview: 'same time',
    updatedAt: at(3),
  }),
  conversation('channel-product', 'channel', 'product', { updatedAt: at(2) }),
];

describe('the sidebar’s cards', () => {
  it('folds the latest thread with a preview into its conversation; on a tie the conversation wins', () => {
    expect(
      sidebarCards(conversations, '').map(({ conversation, time, preview }) => [conversation.id, time, preview]),
    ).toEqual([
      ['channel-general', at(10), 'Standup notes'],
      ['dm-hermes', at(20), 'Launch plan: Ship Friday'],
      ['gdm-launch', at(3), 'Migration note'],
      ['channel-product', at(2), ''],
    ]);
  });

  it.each<[string, string[]]>([
    ['  COMPANY ', ['channel-general']],
    ['ship friday', ['dm-hermes']],
    ['launch', ['dm-hermes', 'gdm-launch']],
    ['   ', ['channel-general', 'dm-hermes', 'gdm-launch', 'channel-product']],
    ['zebra', []],
  ])('the search %j keeps %j', (search, ids) => {
    expect(sidebarCards(conversations, search).map((card) => card.conversation.id)).toEqual(ids);
  });

  it.each<[SidebarMode, [string, string[]][]]>([
    [
      'overview',
      [
        ['Channels', ['channel-general', 'channel-product']],
        ['DMs', ['dm-hermes']],
        ['Group DMs', ['gdm-launch']],
      ],
    ],
    ['channels', [['Channels', ['channel-general', 'channel-product']]]],
    [
      'dms',
      [
        ['DMs', ['dm-hermes']],
        ['Group DMs', ['gdm-launch']],
      ],
    ],
  ])('groups the %s mode', (mode, groups) => {
    const grouped = sidebarGroups(sidebarCards(conversations, ''), mode);
    expect(grouped.map((group) => [group.title, group.cards.map((card) => card.conversation.id)])).toEqual(groups);
  });

  it('leaves out groups with no cards', () => {
    expect(sidebarGroups(sidebarCards(conversations, 'general'), 'dms')).toEqual([]);
  });

  it('marks the selected conversation’s card, or its parent’s for a thread', () => {
    expect(activeCardId(conversations, 'thread-new')).toBe('dm-hermes');
    expect(activeCardId(conversations, 'channel-general')).toBe('channel-general');
    expect(activeCardId(conversations, 'gone')).toBeUndefined();
  });
});

describe('the connections of the direct-messages mode', () => {
  const snapshot = snapshotWith({
    participants: [AVERY, person('human-kim', 'Kim Doe', 'kim'), person('human-jordan', 'Jordan Vale', 'jordan')],
    brivets: [brivet('brivet-hermes', 'Hermes'), brivet('brivet-persephone', 'Persephone'), brivet('human-kim', 'Kim')],
  });

  it.each<[string, string[]]>([
    ['', ['human-kim', 'brivet-hermes']],
    [' KIM ', ['human-kim']],
    ['kimdoe', []],
    ['kim doe', ['human-kim']],
    ['hermes', ['brivet-hermes']],
    ['persephone', []],
    ['avery', []],
  ])('the search %j finds %j', (search, ids) => {
    expect(sidebarConnections(snapshot, search).map((member) => member.id)).toEqual(ids);
  });
});
