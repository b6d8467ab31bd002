// A workspace and fake services for the command language's tests: the engine's
// fixture workspace, a recording session per conversation and recorded saves.
import type { AgentConfigurationOptions } from '../../brivet';
import {
  avery,
  chief,
  ana,
  an,
  general,
  anaDm,
  brivets,
  jordan,
  orgChart,
  workspace,
  conversation,
} from '../../../data/conversations/testing/fixtures';
import { chatScope } from '../../../data/workspace/scope';
import type { LocalChatMessage } from '../../../data/journal/records';
import type { BrivetConfiguration, DerivedWorkspaceSnapshot } from '../../../data/workspace/types';
import type { BrivetCliContext } from '../context';
import type { CliServices } from '../services';

export { avery, chief, ana, an, general, anaDm };

/** A DM between two Brivets the owner does not belong to, and a group DM of someone else's. */
export const chiefAnaDm = conversation('dm-chief-ana', 'dm', [chief.id, ana.id], { name: 'Chief and Ana' });
export const chiefDm = conversation('dm-chief', 'dm', [avery.id, chief.id], { name: 'Chief of staff' });
export const jordanDm = conversation('dm-jordan', 'dm', [jordan.id, 'brivet-outsider'], { name: 'Jordan' });

export function snapshotFixture(extra: Partial<DerivedWorkspaceSnapshot> = {}): DerivedWorkspaceSnapshot {
  return {
    workspace,
    me: avery,
    conversations: [general, anaDm, chiefDm, chiefAnaDm, jordanDm],
    participants: [avery, jordan],
    brivets,
    orgChart,
    organizationGroups: [],
    brivetChannels: {},
    ...extra,
  };
}

export interface FakeSession {
  messages: LocalChatMessage[];
  sent: string[];
  deleted: { ids: readonly string[]; requestId: string }[];
  loads: boolean[];
  sendAccepted: boolean;
  error?: string;
}

export interface FakeCli {
  services: CliServices;
  saves: { configuration: unknown; options: AgentConfigurationOptions }[];
  settingsSaves: { brivetId: string; settings: unknown; actorId: string }[];
  sessions: Map<string, FakeSession>;
  session(conversationId: string): FakeSession;
  snapshotReads: number;
  catalogRefreshes: number;
}

export function fakeCli(snapshot: DerivedWorkspaceSnapshot = snapshotFixture()): FakeCli {
  const fake: FakeCli = {
    saves: [],
    settingsSaves: [],
    sessions: new Map(),
    snapshotReads: 0,
    catalogRefreshes: 0,
    session(conversationId) {
      let session = fake.sessions.get(conversationId);
      if (!session) {
        session = { messages: [], sent: [], deleted: [], loads: [], sendAccepted: true };
        fake.sessions.set(conversationId, session);
      }
      return session;
    },
    services: {
      snapshot: () => {
        fake.snapshotReads += 1;
        return Promise.resolve(snapshot);
      },
      saveAgentConfiguration: (configuration, options) => {
        fake.saves.push({ configuration, options });
        const config = configuration as Record<string, unknown>;
        const saved: BrivetConfiguration = {
          ...(options.expected ?? chief),
          ...config,
          id: options.brivetId ?? `brivet-request-${options.requestId}`,
        };
        return Promise.resolve({ saved: true, brivet: saved, managerId: avery.id, channelIds: [] });
      },
      setBrivetSettings: (brivetId, settings, expected, actorId) => {
        fake.settingsSaves.push({ brivetId, settings, actorId });
        return Promise.resolve({ ...expected, ...(settings as object) });
      },
      session: (_scope, conversationId) => {
        const state = fake.session(conversationId);
        return Promise.resolve({
          load: (force?: boolean) => {
            state.loads.push(force === true);
            return Promise.resolve();
          },
          snapshot: () => ({ messages: state.messages, ...(state.error ? { error: state.error } : {}) }),
          send: (_context, body) => {
            state.sent.push(body);
            return Promise.resolve(state.sendAccepted);
          },
          deleteMessages: (_context, ids, requestId) => {
            state.deleted.push({ ids, requestId });
            return Promise.resolve([...ids]);
          },
        });
      },
      projects: () => Promise.resolve([{ id: 'project-1', name: 'Launch', brivetIds: [ana.id], extra: true }]),
      models: {
        configured: () => Promise.resolve(['openai/gpt-5']),
        frameModels: () =>
          Promise.resolve([
            {
              id: 'anthropic/claude-sonnet',
              name: 'Claude Sonnet',
              provider: 'Anthropic',
              score: 1,
              source: '',
              brains: [],
            },
          ]),
        catalog: () =>
          Promise.resolve({
            hosted: [{ id: 'gpt-5', name: 'GPT-5', provider: 'OpenAI', score: 1, source: '', brains: [] }],
            locals: [],
            loading: false,
            loaded: false,
            error: null,
            featherless: { models: [], loading: false, loaded: false, error: null },
          }),
        refreshCatalogs: () => {
          fake.catalogRefreshes += 1;
          return Promise.resolve();
        },
      },
      newId: () => 'generated-id',
    },
  };
  return fake;
}

let sequence = 0;

export function ownerMessage(fields: Partial<LocalChatMessage> = {}): LocalChatMessage {
  sequence += 1;
  return {
    id: `owner-${sequence}`,
    conversationId: anaDm.id,
    senderId: avery.id,
    body: 'Please do it',
    createdAt: '2026-03-02T09:00:00.000Z',
    status: 'sent',
    role: 'user',
    ...fields,
  };
}

/** The context a Brivet's reply turn gives, answering an owner message in `conversationId`. */
export function brivetContext(brivetId: string, conversationId: string, extra: Partial<BrivetCliContext> = {}) {
  const source = ownerMessage({ conversationId });
  const sent: string[] = [];
  const context: BrivetCliContext = {
    brivetId,
    requestActorId: avery.id,
    sourceMessageId: source.id,
    scope: chatScope(snapshotFixture()),
    conversationId,
    history: [source],
    send: (body) => {
      sent.push(body);
    },
    delete: (ids) => Promise.resolve(ids.length),
    ...extra,
  };
  return { context, sent, source };
}
