// What the command language needs of the rest of the interface, as one
// record so that tests can bind fakes. The default binding loads each area on
// first use: the command language is itself loaded on demand. Conversation
// sessions are handed in by whoever serves the owner's commands: the
// command language never reaches the engine's session registry itself.
import type { FrameModel, SoulCatalogSnapshot } from '../../data/catalog';
import type { AgentConfigurationOptions, AgentConfigurationResult } from '../brivet';
import type { ConversationContext } from '../../data/conversations/types';
import type { ChatScope, LocalChatMessage } from '../../data/journal/records';
import type { BrivetConfiguration, DerivedWorkspaceSnapshot } from '../../data/workspace/types';

/** The parts of a conversation session the owner's message commands use. */
export interface CliSession {
  load(force?: boolean): Promise<void>;
  snapshot(): { messages: LocalChatMessage[]; error?: string };
  send(context: ConversationContext, body: string): Promise<boolean>;
  deleteMessages(
    context: ConversationContext,
    ids: readonly string[],
    requestId: string,
    origin: 'cli',
  ): Promise<string[]>;
}

export interface CliProject {
  id: string;
  name: string;
  brivetIds: string[];
}

export interface CliModels {
  /** Model ids with a saved route on this device. */
  configured(): Promise<string[]>;
  frameModels(): Promise<readonly FrameModel[]>;
  catalog(): Promise<SoulCatalogSnapshot>;
  /** Loads the hosted and Featherless catalogs that are switched on and not loaded yet; failures are ignored. */
  refreshCatalogs(): Promise<void>;
}

export interface CliServices {
  /** A snapshot synced with the version store. */
  snapshot(): Promise<DerivedWorkspaceSnapshot>;
  saveAgentConfiguration(configuration: unknown, options: AgentConfigurationOptions): Promise<AgentConfigurationResult>;
  setBrivetSettings(
    brivetId: string,
    settings: unknown,
    expected: BrivetConfiguration,
    actorId: string,
    signal?: AbortSignal,
    trace?: unknown,
  ): Promise<BrivetConfiguration>;
  session(scope: ChatScope, conversationId: string): Promise<CliSession>;
  /** The scope's projects; none where no project store is available. */
  projects(scope: ChatScope): Promise<CliProject[]>;
  models: CliModels;
  newId(): string;
}

async function refreshCatalogs(): Promise<void> {
  const catalog = await import('../../data/catalog');
  const state = catalog.getSoulCatalogSnapshot();
  const pending: Promise<unknown>[] = [];
  if (catalog.openRouterInstalled() && !state.loaded) pending.push(catalog.fetchHostedSouls());
  if (catalog.featherlessInstalled() && !state.featherless.loaded) pending.push(catalog.fetchFeatherlessSouls());
  await Promise.allSettled(pending);
}

/** How the owner's commands reach a conversation's session. */
export type CliSessions = CliServices['session'];

export const DEFAULT_CLI_SERVICES: Omit<CliServices, 'session'> = {
  snapshot: async () => (await import('../../data/workspace/sync')).getWorkspaceSnapshot(),
  saveAgentConfiguration: async (configuration, options) =>
    (await import('../brivet/configurationSaves')).saveAgentConfiguration(configuration, options),
  setBrivetSettings: async (brivetId, settings, expected, actorId, signal, trace) =>
    (await import('../brivet/configurationSaves')).setBrivetSettings(
      brivetId,
      settings,
      expected,
      actorId,
      signal,
      trace,
    ),
  projects: async (scope) => (await import('../projects/projectList')).loadProjectList(scope),
  models: {
    configured: async () => (await import('../models/chatModels')).configuredChatModels(),
    frameModels: async () => (await import('../../data/catalog')).getModelFrameSnapshot().models,
    catalog: async () => (await import('../../data/catalog')).getSoulCatalogSnapshot(),
    refreshCatalogs,
  },
  newId: () => crypto.randomUUID(),
};
