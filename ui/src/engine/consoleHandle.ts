// What the page's console (and the end-to-end tests) can do with the engine
// before any conversation view exists: send a message as the owner, and read
// a conversation's session state.
import type { LocalChatMessage } from '../journal/records';
import type { SessionState } from './types';

export interface BrivetConsole {
  sendMessage(conversationId: string, body: string): Promise<LocalChatMessage>;
  conversation(conversationId: string): Promise<SessionState>;
}

export const brivetConsole: BrivetConsole = {
  async sendMessage(conversationId, body) {
    const { localWorkspaceScope, sendMessage } = await import('../workspace');
    return sendMessage({ conversationId, body }, localWorkspaceScope());
  },
  async conversation(conversationId) {
    const { localWorkspaceScope } = await import('../workspace');
    const { brivetChatSession } = await import('./index');
    const session = brivetChatSession(localWorkspaceScope(), conversationId);
    await session.load();
    return session.snapshot();
  },
};
