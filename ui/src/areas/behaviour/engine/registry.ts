// The page's sessions: one per workspace partition and conversation, kept
// for the life of the page and all shut down when it goes away. This is where
// a session gets its dependencies: the defaults, and the direct messages that
// reach another conversation's session through this registry.
import type { ChatScope } from '../../data/journal/records';
import { onBeforeUnload } from '../../../native';
import { brivetDmDispatch } from './agentDm';
import { DEFAULT_SESSION_DEPENDENCIES } from './defaultDependencies';
import type { SessionDependencies } from './dependencies';
import { BrivetChatSession } from './session';

const sessions = new Map<string, BrivetChatSession>();
let stopFollowingUnload: (() => void) | undefined;

function registryKey(scope: ChatScope, conversationId: string): string {
  return JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, conversationId]);
}

/** Queues a Brivet-to-Brivet direct message into the two Brivets' own conversation. */
export const dispatchBrivetDm = brivetDmDispatch(brivetChatSession);

const PAGE_DEPENDENCIES: SessionDependencies = {
  ...DEFAULT_SESSION_DEPENDENCIES,
  dm: async (context, senderId, recipientId, body, remaining) =>
    dispatchBrivetDm(context, senderId, recipientId, body, remaining),
};

/** The conversation's session, created on first use. */
export function brivetChatSession(scope: ChatScope, conversationId: string): BrivetChatSession {
  const key = registryKey(scope, conversationId);
  let session = sessions.get(key);
  if (!session) {
    session = new BrivetChatSession(
      { workspaceId: scope.workspaceId, userId: scope.userId, apiOrigin: scope.apiOrigin },
      conversationId,
      PAGE_DEPENDENCIES,
    );
    sessions.set(key, session);
    stopFollowingUnload ??= onBeforeUnload(shutdownAllSessions);
  }
  return session;
}

export function shutdownAllSessions(): void {
  for (const session of sessions.values()) session.shutdown();
}
