// A small workspace for the engine's tests: the owner Avery, the person
// Jordan, a Chief of Staff and Brivets whose handles exercise the addressing
// rules (a prefix of another handle, a non-Latin handle, the reserved words).
import type { ChatScope, LocalChatMessage } from '../../journal/records';
import type { BrivetConfiguration, Conversation, OrgChartEntry, Participant, Workspace } from '../../workspace/types';
import type { ConversationContext } from '../types';

export const scope: ChatScope = { workspaceId: 'workspace-1', userId: 'human-avery', apiOrigin: 'local' };

export const avery: Participant = {
  id: 'human-avery',
  kind: 'human',
  displayName: 'Avery',
  handle: 'avery',
  presence: 'online',
  title: 'Founder',
};
export const jordan: Participant = {
  id: 'human-jordan',
  kind: 'human',
  displayName: 'Jordan Vale',
  handle: 'jordan',
  presence: 'away',
  title: 'Product',
};

export function brivet(id: string, handle: string, displayName: string, extra: Partial<BrivetConfiguration> = {}) {
  const configuration: BrivetConfiguration = {
    id,
    kind: 'brivet',
    displayName,
    handle,
    presence: 'online',
    title: 'Brivet',
    brain: 'none',
    soul: 'gpt-5',
    autonomy: 'suggest',
    canPassThroughBrainResults: false,
    systemPrompt: `You are ${displayName}.`,
    ...extra,
  };
  return configuration;
}

export const chief = brivet('brivet-chief', 'chief-of-staff', 'Chief of staff');
export const ana = brivet('brivet-ana', 'ana', 'Ana');
export const an = brivet('brivet-an', 'an', 'An');
export const zoe = brivet('brivet-zoe', 'ζωή', 'Ζωή', { presence: 'working' });
export const mo = brivet('brivet-mo', 'mo', 'Mo', { presence: 'away' });

export const workspace: Workspace = { id: 'workspace-1', name: 'Brivet', tagline: 'Test', chiefOfStaffId: chief.id };

export const orgChart: OrgChartEntry[] = [
  { ...avery },
  { ...jordan, managerId: avery.id },
  { ...chief, managerId: avery.id },
  { ...ana, managerId: chief.id },
  { ...an, managerId: chief.id },
  { ...zoe, managerId: chief.id },
  { ...mo, managerId: chief.id },
];

export function conversation(
  id: string,
  kind: Conversation['kind'],
  participantIds: string[],
  extra: Partial<Conversation> = {},
): Conversation {
  return {
    id,
    kind,
    name: id,
    participantIds,
    unreadCount: 0,
    lastMessagePreview: '',
    updatedAt: '2026-01-01T00:00:00.000Z',
    ...extra,
  };
}

export const general = conversation(
  'channel-general',
  'channel',
  [avery.id, jordan.id, chief.id, ana.id, an.id, zoe.id, mo.id],
  { name: 'general', description: 'Company-wide conversation.' },
);
export const anaDm = conversation('dm-brivet-ana', 'dm', [avery.id, ana.id], { name: 'Ana' });

export const brivets = [chief, ana, an, zoe, mo];

export function context(
  conversationRecord: Conversation = general,
  extra: Partial<ConversationContext> = {},
): ConversationContext {
  return {
    scope,
    conversation: conversationRecord,
    workspace,
    brivets,
    people: [avery, jordan],
    orgChart,
    conversations: [general, anaDm],
    brivetChannels: { [ana.id]: [{ id: general.id, name: 'general' }] },
    ...extra,
  };
}

let sequence = 0;

/** A saved message of the fixture conversation; times count from a fixed morning. */
export function message(fields: Partial<LocalChatMessage> & { body: string }): LocalChatMessage {
  sequence += 1;
  return {
    id: `message-${sequence}`,
    conversationId: general.id,
    senderId: avery.id,
    createdAt: '2026-03-02T09:00:00.000Z',
    status: 'sent',
    role: 'user',
    ...fields,
  };
}

export function at(minutes: number, seconds = 0): string {
  return new Date(Date.UTC(2026, 2, 2, 9, minutes, seconds)).toISOString();
}
