// Who may use the project tools in a turn: only the owner's own, current,
// top-level request to this Brivet. Anything else (another person, another
// Brivet's message, a discussion, a message meant for somebody else) grants
// nothing, whatever the model makes of it.
import { isRequestTo } from '../../data/conversations/ownerRequest';
import { sameScopeJson } from '../../data/journal/records';
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';
import type { LocalChatMessage } from '../../data/journal/records';
import { isConversationMember } from '../../data/workspace/rules';
import type { BrivetConfiguration } from '../../data/workspace/types';

/** The names a request to this Brivet may open with; "CoS" only for the appointed Chief of Staff. */
function namesOf(context: ConversationContext, brivet: BrivetConfiguration): string[] {
  const names = [brivet.displayName, brivet.handle];
  return context.workspace.chiefOfStaffId === brivet.id ? [...names, 'CoS'] : names;
}

/**
 * Whether this event lets this Brivet use the project tools. `history` is the
 * conversation up to and including the event's message.
 */
export function canUseProjectTools(
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  history: readonly LocalChatMessage[] = [],
): boolean {
  const { message } = event;
  const ownerId = context.scope.userId;
  const conversationId = context.conversation.id;
  const eligible =
    sameScopeJson(event.scope, context.scope) &&
    event.conversation.id === conversationId &&
    message.conversationId === conversationId &&
    event.discussion === undefined &&
    event.type !== 'channel.discuss' &&
    event.depth === 0 &&
    message.role === 'user' &&
    message.status === 'sent' &&
    message.deleted !== true &&
    message.senderId === ownerId &&
    isConversationMember(context.conversation, ownerId) &&
    isConversationMember(context.conversation, brivet.id);
  if (!eligible) return false;

  const upToMessage = history.findIndex((entry) => entry.id === message.id);
  const prior = upToMessage === -1 ? undefined : history.slice(0, upToMessage + 1);
  return isRequestTo(context, brivet, event, namesOf(context, brivet), prior);
}
