// When the Chief of Staff may act with the owner's authority (the supervisor
// tools, the organization tools among them).
import { canActForOwner } from '../../data/conversations/ownerRequest';
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';
import type { LocalChatMessage } from '../../data/journal/records';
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
  return canActForOwner('supervisor', context, brivet, event, history);
}
