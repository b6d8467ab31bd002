// A small derived workspace snapshot for tests of the shell's lists.
import type {
  BrivetConfiguration,
  Conversation,
  DerivedWorkspaceSnapshot,
  Participant,
} from '../../areas/data/workspace/types';

export function person(id: string, displayName: string, handle = displayName.toLowerCase()): Participant {
  return { id, kind: 'human', displayName, handle, presence: 'online', title: '' };
}

export function brivet(id: string, displayName: string, extra: Partial<BrivetConfiguration> = {}): BrivetConfiguration {
  return {
    id,
    kind: 'brivet',
    displayName,
    handle: displayName.toLowerCase(),
    presence: 'online',
    title: '',
    brain: 'none',
    soul: 'openai/gpt-5',
    autonomy: 'suggest',
    canPassThroughBrainResults: false,
    systemPrompt: '',
    ...extra,
  };
}

export function conversation(
  id: string,
  kind: Conversation['kind'],
  name: string,
  extra: Partial<Conversation> = {},
): Conversation {
  return {
    id,
    kind,
    name,
    participantIds: ['human-avery'],
    unreadCount: 0,
    lastMessagePreview: '',
    updatedAt: '2026-08-05T10:00:00.000Z',
    ...extra,
  };
}

export const AVERY = person('human-avery', 'Avery');

export function snapshotWith(parts: Partial<DerivedWorkspaceSnapshot> = {}): DerivedWorkspaceSnapshot {
  return {
    workspace: { id: 'workspace-1', name: 'Acme', tagline: '' },
    me: AVERY,
    conversations: [],
    participants: [AVERY],
    brivets: [],
    orgChart: [AVERY],
    organizationGroups: [],
    brivetChannels: {},
    ...parts,
  };
}
