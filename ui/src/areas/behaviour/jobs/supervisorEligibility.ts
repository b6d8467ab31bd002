// When the Chief of Staff may act with the owner's authority (the supervisor
// tools, the organization tools among them): only for the owner's own
// top-level request to it in this conversation. A message from anybody else,
// another Brivet's direct message, or an owner's message meant for somebody
// else grants nothing, whatever the model makes of it.
import { isRequestTo } from '../../data/conversations/ownerRequest';
import { sameScopeJson } from '../../data/journal/records';
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';
import type { LocalChatMessage } from '../../data/journal/records';
import { isConversationMember, isHierarchicalManager } from '../../data/workspace/rules';
import type { BrivetConfiguration } from '../../data/workspace/types';

/**
 * Whether this event lets this Brivet use the supervisor tools. `history` is
 * the conversation up to and including the event's message.
 */
export function canUseSupervisorTools(
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  history: readonly LocalChatMessage[],
): boolean {
  const { message } = event;
  const ownerId = context.scope.userId;
  const conversationId = context.conversation.id;
  const eligible =
    sameScopeJson(event.scope, context.scope) &&
    event.conversation.id === conversationId &&
    message.conversationId === conversationId &&
    context.workspace.chiefOfStaffId === brivet.id &&
    event.depth === 0 &&
    event.discussion === undefined &&
    event.type !== 'channel.discuss' &&
    message.role === 'user' &&
    message.senderId === ownerId &&
    isConversationMember(context.conversation, ownerId) &&
    isConversationMember(context.conversation, brivet.id) &&
    isHierarchicalManager(context.orgChart ?? [], ownerId, brivet.id);
  if (!eligible) return false;

  return isRequestTo(context, brivet, event, [brivet.displayName, brivet.handle, 'CoS'], history);
}
