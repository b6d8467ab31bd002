// The page's sessions: one per workspace partition and conversation, kept
// for the life of the page and all shut down when it goes away.
import type { ChatScope } from '../journal/records';
import { onBeforeUnload } from '../native';
import { BrivetChatSession } from './session';

const sessions = new Map<string, BrivetChatSession>();
let stopFollowingUnload: (() => void) | undefined;

function registryKey(scope: ChatScope, conversationId: string): string {
  return JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, conversationId]);
}

/** The conversation's session, created on first use. */
export function brivetChatSession(scope: ChatScope, conversationId: string): BrivetChatSession {
  const key = registryKey(scope, conversationId);
  let session = sessions.get(key);
  if (!session) {
    session = new BrivetChatSession(
      { workspaceId: scope.workspaceId, userId: scope.userId, apiOrigin: scope.apiOrigin },
      conversationId,
    );
    sessions.set(key, session);
    stopFollowingUnload ??= onBeforeUnload(shutdownAllSessions);
  }
  return session;
}

export function shutdownAllSessions(): void {
  for (const session of sessions.values()) session.shutdown();
}
