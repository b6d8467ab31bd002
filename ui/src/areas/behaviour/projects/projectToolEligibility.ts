// Who may use the project tools in a turn: only the owner's own, current,
// top-level request to this Brivet.
import { canActForOwner } from '../../data/conversations/ownerRequest';
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';
import type { LocalChatMessage } from '../../data/journal/records';
import type { BrivetConfiguration } from '../../data/workspace/types';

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
  return canActForOwner('project', context, brivet, event, history);
}
