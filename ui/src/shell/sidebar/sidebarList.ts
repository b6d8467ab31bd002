// What the conversation sidebar lists: one card per top-level conversation
// (its latest thread activity folded in), filtered by the search, grouped by
// kind for the sidebar's mode, and in the DMs mode the people and Brivets one
// can start a direct message with.
import type { SidebarMode } from '../../kit/navigation';
import { HIDDEN_SEARCH_IDS } from '../../areas/data/workspace/seed';
import type { BrivetConfiguration, Conversation, Participant } from '../../areas/data/workspace/types';

export interface SidebarCard {
  conversation: Conversation;
  /** When the card's latest activity happened: the conversation's own, or its latest thread's. */
  time: string;
  preview: string;
}

export interface SidebarGroup {
  title: 'Channels' | 'DMs' | 'Group DMs';
  cards: SidebarCard[];
}

const GROUPS: readonly { kind: Conversation['kind']; title: SidebarGroup['title'] }[] = [
  { kind: 'channel', title: 'Channels' },
  { kind: 'dm', title: 'DMs' },
  { kind: 'group-dm', title: 'Group DMs' },
];

function timeOf(conversation: Conversation): number {
  const time = Date.parse(conversation.updatedAt);
  return Number.isNaN(time) ? Number.NEGATIVE_INFINITY : time;
}

function cardOf(conversation: Conversation, threads: readonly Conversation[]): SidebarCard {
  let latest = conversation;
  for (const thread of threads) {
    // Strictly later: on a tie the conversation itself stays the card's face.
    if (thread.lastMessagePreview !== '' && timeOf(thread) > timeOf(latest)) latest = thread;
  }
  if (latest === conversation) {
    return { conversation, time: conversation.updatedAt, preview: conversation.lastMessagePreview };
  }
  return { conversation, time: latest.updatedAt, preview: `${latest.name}: ${latest.lastMessagePreview}` };
}

function matchesSearch(card: SidebarCard, wanted: string): boolean {
  const { name, description = '' } = card.conversation;
  return `${name} ${description} ${card.preview}`.toLowerCase().includes(wanted);
}

/** The cards of the top-level conversations that match the search, in the snapshot's order. */
export function sidebarCards(conversations: readonly Conversation[], search: string): SidebarCard[] {
  const threadsByParent = new Map<string, Conversation[]>();
  for (const conversation of conversations) {
    const parentId = conversation.parentConversationId;
    if (parentId === undefined) continue;
    threadsByParent.set(parentId, [...(threadsByParent.get(parentId) ?? []), conversation]);
  }
  const wanted = search.trim().toLowerCase();
  return conversations
    .filter((conversation) => conversation.parentConversationId === undefined)
    .map((conversation) => cardOf(conversation, threadsByParent.get(conversation.id) ?? []))
    .filter((card) => wanted === '' || matchesSearch(card, wanted));
}

/** The non-empty groups the mode shows: all three in the overview, channels alone, or the two kinds of DM. */
export function sidebarGroups(cards: readonly SidebarCard[], mode: SidebarMode): SidebarGroup[] {
  const shown = GROUPS.filter(({ kind }) =>
    mode === 'overview' ? true : mode === 'channels' ? kind === 'channel' : kind !== 'channel',
  );
  return shown
    .map(({ kind, title }) => ({ title, cards: cards.filter((card) => card.conversation.kind === kind) }))
    .filter((group) => group.cards.length > 0);
}

export type Connection = Participant | BrivetConfiguration;

/** People and Brivets to message, the owner and the seed's samples left out, matched on name and handle. */
export function sidebarConnections(
  snapshot: { me: Participant; participants: readonly Participant[]; brivets: readonly BrivetConfiguration[] },
  search: string,
): Connection[] {
  const wanted = search.trim().toLowerCase();
  const seen = new Set<string>([snapshot.me.id, ...HIDDEN_SEARCH_IDS]);
  const connections: Connection[] = [];
  for (const member of [...snapshot.participants, ...snapshot.brivets]) {
    if (seen.has(member.id)) continue;
    seen.add(member.id);
    if (`${member.displayName} ${member.handle}`.toLowerCase().includes(wanted)) connections.push(member);
  }
  return connections;
}

/** The card marked active: the selected conversation's, or its parent's when a thread is selected. */
export function activeCardId(
  conversations: readonly Conversation[],
  selectedId: string | undefined,
): string | undefined {
  if (selectedId === undefined) return undefined;
  const selected = conversations.find((conversation) => conversation.id === selectedId);
  return selected?.parentConversationId ?? selected?.id;
}
