import { CONVERSATION_STYLE } from './conversationStyle';
import type { WorkspaceSnapshot } from './types';

/** The seed's second person and first Brivet: samples, kept out of people lists and DMs. */
export const SEED_SAMPLE_MEMBER_IDS: readonly string[] = ['human-jordan', 'brivet-persephone'];
export const HIDDEN_SEARCH_IDS: readonly string[] = SEED_SAMPLE_MEMBER_IDS;

const OWNER = {
  id: 'human-avery',
  kind: 'human',
  displayName: 'Avery',
  handle: 'avery',
  presence: 'online',
  title: 'Founder',
} as const;

const JORDAN = {
  id: 'human-jordan',
  kind: 'human',
  displayName: 'Jordan Vale',
  handle: 'jordan',
  presence: 'away',
  title: 'Product',
} as const;

const PERSEPHONE = {
  id: 'brivet-persephone',
  kind: 'brivet',
  displayName: 'Persephone',
  handle: 'persephone',
  presence: 'working',
  title: 'Engineering Brivet',
  brain: 'codex',
  soul: 'gpt-5',
  autonomy: 'act',
  canPassThroughBrainResults: true,
  systemPrompt: `Coordinate software work, choose a coding brain when useful, and summarize results plainly.\n\n${CONVERSATION_STYLE}`,
} as const;

const HERMES = {
  id: 'brivet-hermes',
  kind: 'brivet',
  displayName: 'Hermes',
  handle: 'hermes',
  presence: 'online',
  title: 'Comms Brivet',
  brain: 'none',
  soul: 'hermes-4',
  autonomy: 'suggest',
  canPassThroughBrainResults: false,
  systemPrompt: `Move context quickly across humans, agents, channels, and decisions.\n\n${CONVERSATION_STYLE}`,
} as const;

/** The workspace of a first start, when nothing older is stored. */
export const SEED_WORKSPACE: WorkspaceSnapshot = {
  workspace: {
    id: 'brivet-open',
    name: 'Brivet',
    tagline: 'People and Brivets working side by side.',
  },
  me: { ...OWNER },
  participants: [{ ...OWNER }, { ...JORDAN }],
  brivets: [{ ...PERSEPHONE }, { ...HERMES }],
  conversations: [
    {
      id: 'channel-general',
      kind: 'channel',
      name: 'general',
      description: 'Company-wide conversation for humans and Brivets.',
      participantIds: [OWNER.id, JORDAN.id, PERSEPHONE.id],
      unreadCount: 2,
      lastMessagePreview: 'Persephone summarized the Codex run and left next steps.',
      updatedAt: new Date().toISOString(),
    },
    {
      id: 'channel-product',
      kind: 'channel',
      name: 'product',
      description: 'Roadmap decisions and the feel of the workspace.',
      participantIds: [OWNER.id, HERMES.id, PERSEPHONE.id],
      unreadCount: 0,
      lastMessagePreview: 'Channels, DMs, group DMs, and org settings are first-class.',
      updatedAt: '2026-08-05T16:15:00.000Z',
    },
    {
      id: 'gdm-launch',
      kind: 'group-dm',
      name: 'Launch room',
      participantIds: [OWNER.id, JORDAN.id, HERMES.id],
      unreadCount: 1,
      lastMessagePreview: 'Hermes can draft the customer migration note.',
      updatedAt: '2026-08-05T14:42:00.000Z',
    },
  ],
  orgChart: [{ ...OWNER }, { ...JORDAN, managerId: OWNER.id }, { ...PERSEPHONE, managerId: OWNER.id }],
  messages: {
    'channel-general': [
      {
        id: 'msg-1',
        conversationId: 'channel-general',
        senderId: OWNER.id,
        body: '@persephone audit the desktop/app split and hide the runner details unless they matter.',
        createdAt: '2026-08-05T16:22:00.000Z',
        status: 'sent',
      },
      {
        id: 'msg-2',
        conversationId: 'channel-general',
        senderId: PERSEPHONE.id,
        body: 'I will use Codex as the brain for code movement, keep GPT-5 as the soul for synthesis, and pass through exact runner output only when the human needs raw detail.',
        createdAt: '2026-08-05T16:23:00.000Z',
        status: 'complete',
      },
    ],
    'channel-product': [
      {
        id: 'msg-3',
        conversationId: 'channel-product',
        senderId: HERMES.id,
        body: 'One workspace where people and Brivets share channels, context and decisions.',
        createdAt: '2026-08-05T15:51:00.000Z',
        status: 'complete',
      },
    ],
    'gdm-launch': [
      {
        id: 'msg-5',
        conversationId: 'gdm-launch',
        senderId: HERMES.id,
        body: 'I can draft the customer migration note once the desktop and mobile shells are public.',
        createdAt: '2026-08-05T14:42:00.000Z',
        status: 'complete',
      },
    ],
  },
};

/** A fresh copy of the seed with its own workspace id. */
export function createSeedState(): WorkspaceSnapshot {
  const state = structuredClone(SEED_WORKSPACE);
  state.workspace.id = `workspace-${crypto.randomUUID()}`;
  const general = state.conversations.find((conversation) => conversation.id === 'channel-general');
  if (general) general.updatedAt = new Date().toISOString();
  return state;
}
