// When the Chief of Staff may act with the owner's authority (the supervisor
// tools, the organization tools among them): only for the owner's own
// top-level request to it in this conversation. A message from anybody else,
// another Brivet's direct message, or an owner's message meant for somebody
// else grants nothing, whatever the model makes of it.
import { isAddressedTo } from '../engine/addressing';
import { continuationScore } from '../engine/participationWeights';
import { sameScopeJson } from '../engine/sessionChecks';
import type { ConversationContext, ConversationEvent } from '../engine/types';
import type { LocalChatMessage } from '../journal/records';
import { isConversationMember, isHierarchicalManager } from '../workspace/rules';
import type { BrivetConfiguration } from '../workspace/types';

const REQUEST_WORDS = '(?:can|could|would|please|will|you)(?![\\p{L}\\p{N}_])';

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

/** The body opens by naming the chief ("CoS, …", "Chief of staff could you …"). */
function opensWithChiefName(body: string, brivet: BrivetConfiguration): boolean {
  const text = body.trimStart();
  return [brivet.displayName, brivet.handle, 'CoS']
    .filter((name) => name.trim() !== '')
    .some((name) => new RegExp(`^${escapeForPattern(name)}(?:,|\\s+${REQUEST_WORDS})`, 'iu').test(text));
}

/** The owner and the people of kind "human": whose messages make a live exchange. */
function humanIdsOf(context: ConversationContext): Set<string> {
  return new Set([
    context.scope.userId,
    ...context.people.filter((person) => person.kind === 'human').map((person) => person.id),
  ]);
}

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

  if (isAddressedTo(event, brivet)) return true;
  const others = [...context.brivets.filter((other) => other.id !== brivet.id), ...context.people];
  if (others.some((other) => isAddressedTo(event, other))) return false;
  if (opensWithChiefName(message.body, brivet)) return true;
  return continuationScore(event, brivet, history, humanIdsOf(context)) > 0;
}
