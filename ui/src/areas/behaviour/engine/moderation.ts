// Who may delete whose messages in a conversation.
import { workspaceModeratorIds } from '../../data/workspace/rules';
import type { Conversation, Workspace } from '../../data/workspace/types';

/**
 * Whether the actor moderates the conversation. In direct and group
 * conversations the member-only flag decides (the owner, a member, moderates
 * them; a Brivet never does); in a channel its owners and admins do, and the
 * workspace moderators (the workspace model has no private channels).
 */
export function canModerate(
  workspace: Workspace,
  conversation: Conversation,
  actorId: string,
  memberOnly: boolean,
): boolean {
  if (!conversation.participantIds.includes(actorId)) return false;
  if (conversation.kind !== 'channel') return memberOnly;
  const role = conversation.memberRoles?.[actorId];
  if (role === 'owner' || role === 'admin') return true;
  return workspaceModeratorIds(workspace).includes(actorId);
}
