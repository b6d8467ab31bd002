import type { ChatScope } from '../journal/records';
import { DEFAULT_API_ORIGIN, loadWorkspace, readLocalOrigin, storedApiOrigin } from './store';

/**
 * The scope of a workspace, always in this key order: scopes are compared
 * as JSON text throughout the interface.
 */
export function chatScope(snapshot: { workspace: { id: string }; me: { id: string } }): ChatScope {
  return {
    workspaceId: snapshot.workspace.id,
    userId: snapshot.me.id,
    apiOrigin: storedApiOrigin() ?? readLocalOrigin() ?? DEFAULT_API_ORIGIN,
  };
}

export function localWorkspaceScope(): ChatScope {
  return chatScope(loadWorkspace());
}

export function sameScope(a: ChatScope, b: ChatScope): boolean {
  return JSON.stringify(chatScopeOrder(a)) === JSON.stringify(chatScopeOrder(b));
}

function chatScopeOrder(scope: ChatScope): ChatScope {
  return { workspaceId: scope.workspaceId, userId: scope.userId, apiOrigin: scope.apiOrigin };
}

/** How the interface names where this workspace lives. */
export function apiSourceLabel(): string {
  return 'Local workspace';
}
