// What the page's console (and the end-to-end tests) can do with the engine
// before any conversation view or settings page exists: send a message as
// the owner, read and stop a conversation's session, and point a Brivet at a
// model (an OpenRouter model or a local server).
import type { LocalChatMessage } from '../../data/journal/records';
import type { LocalSoul } from '../../data/catalog';
import type { BrivetConfiguration } from '../../data/workspace/types';
import type { SessionState } from '../../data/conversations/types';

export interface BrivetConsole {
  sendMessage(conversationId: string, body: string): Promise<LocalChatMessage>;
  conversation(conversationId: string): Promise<SessionState>;
  /** Opens (creating when needed) the owner's direct message with a participant; resolves with its id. */
  openDirectMessage(participantId: string): Promise<string>;
  /** Stops every reply running in the conversation. */
  stop(conversationId: string): Promise<void>;
  /** Saves the route of a model id to an OpenRouter model, checked against OpenRouter's catalog. */
  enableModel(model: string, openrouterId: string): Promise<string>;
  /** Registers a local model server ("ollama" or "transformers") as a soul; its id is "local:" + UUID. */
  registerLocalSoul(kind: string, model: string, endpoint: string): Promise<LocalSoul>;
  /** Commits a new soul, and optionally fallbacks, for a Brivet. */
  setSoul(brivetId: string, soul: string, fallbackModels?: string[]): Promise<BrivetConfiguration>;
  /** The model client itself, to route a model or stream one reply outside any conversation. */
  modelClient(): Promise<ModelClient>;
}

type ModelClient = typeof import('../models/nativeChat');

async function session(conversationId: string) {
  const { localWorkspaceScope } = await import('../../data/workspace');
  const { brivetChatSession } = await import('./index');
  return brivetChatSession(localWorkspaceScope(), conversationId);
}

export const brivetConsole: BrivetConsole = {
  async sendMessage(conversationId, body) {
    const { localWorkspaceScope } = await import('../../data/workspace');
    const { sendMessage } = await import('./sendMessage');
    return sendMessage({ conversationId, body }, localWorkspaceScope());
  },
  async conversation(conversationId) {
    const chat = await session(conversationId);
    await chat.load();
    return chat.snapshot();
  },
  async openDirectMessage(participantId) {
    const { getWorkspaceSnapshot } = await import('../../data/workspace/sync');
    const { openDirectMessage } = await import('../../data/workspace/directMessages');
    return (await openDirectMessage(participantId, await getWorkspaceSnapshot())).id;
  },
  async stop(conversationId) {
    (await session(conversationId)).stop();
  },
  async enableModel(model, openrouterId) {
    const { enableOpenRouterModel } = await import('../models/chatModels');
    return enableOpenRouterModel(model, openrouterId);
  },
  async registerLocalSoul(kind, model, endpoint) {
    const { saveLocalSoul } = await import('../../data/catalog');
    return saveLocalSoul(kind, model, endpoint);
  },
  modelClient: () => import('../models/nativeChat'),
  async setSoul(brivetId, soul, fallbackModels) {
    const { validateFallbackModels } = await import('../models');
    const { chatScope, runWorkspaceMutation, storeSavedBrivet, syncWorkspace } = await import('../../data/workspace');
    const { saveBrivetVersion } = await import('../../data/versions/versionClient');
    if (typeof soul !== 'string' || soul.trim() === '' || soul !== soul.trim()) {
      throw new Error('Enter a model ID without surrounding spaces.');
    }
    const fallbacks = fallbackModels === undefined ? undefined : validateFallbackModels(fallbackModels);
    return runWorkspaceMutation(async () => {
      const state = await syncWorkspace();
      const current = state.brivets.find((candidate) => candidate.id === brivetId);
      if (!current) throw new Error('This Brivet is no longer available.');
      const next = { ...current, soul, ...(fallbacks ? { fallbackModels: fallbacks } : {}) };
      const saved = await saveBrivetVersion(chatScope(state), next, 'Set the soul from the console', current);
      storeSavedBrivet(saved);
      return saved;
    });
  },
};
