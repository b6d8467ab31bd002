// Who may use the project tools in a turn: only the owner's own, current,
// top-level request to this Brivet. Anything else (another person, another
// Brivet's message, a discussion, a message meant for somebody else) grants
// nothing, whatever the model makes of it.
import { isAddressedTo } from '../engine/addressing';
import { continuationScore } from '../engine/participationWeights';
import { sameScopeJson } from '../engine/sessionChecks';
import type { ConversationContext, ConversationEvent } from '../engine/types';
import type { LocalChatMessage } from '../journal/records';
import { isConversationMember } from '../workspace/rules';
import type { BrivetConfiguration } from '../workspace/types';

const REQUEST_WORDS = '(?:can|could|would|please|will|you)(?![\\p{L}\\p{N}_])';

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

/** The body opens with one of the names and a comma, or a request word ("Ada could you …"). */
export function opensWithName(body: string, names: readonly string[]): boolean {
  const text = body.trimStart();
  return names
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

  if (isAddressedTo(event, brivet)) return true;
  const others = [...context.brivets.filter((other) => other.id !== brivet.id), ...context.people];
  if (others.some((other) => isAddressedTo(event, other))) return false;
  if (opensWithName(message.body, namesOf(context, brivet))) return true;
  const upToMessage = history.findIndex((entry) => entry.id === message.id);
  if (upToMessage === -1) return false;
  return continuationScore(event, brivet, history.slice(0, upToMessage + 1), humanIdsOf(context)) > 0;
}
