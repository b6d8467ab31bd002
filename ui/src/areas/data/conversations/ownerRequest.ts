// Whether an owner's message is a request to one Brivet: addressed to it,
// opening with its name, or continuing an exchange with it. The tools that act
// with the owner's authority (supervisor and project tools) share this test.
import { sameScopeJson, type LocalChatMessage } from '../journal/records';
import { isConversationMember, isHierarchicalManager } from '../workspace/rules';
import type { BrivetConfiguration } from '../workspace/types';
import { isAddressedTo } from './addressing';
import { continuationScore } from './participationWeights';
import type { ConversationContext, ConversationEvent } from './types';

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

/**
 * Whether the event's message asks this Brivet: addressed to it and to nobody
 * else, opening with one of `names`, or continuing an exchange with it.
 * `history` runs up to and including the message; without it a continuation
 * does not count.
 */
export function isRequestTo(
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  names: readonly string[],
  history: readonly LocalChatMessage[] | undefined,
): boolean {
  if (isAddressedTo(event, brivet)) return true;
  const others = [...context.brivets.filter((other) => other.id !== brivet.id), ...context.people];
  if (others.some((other) => isAddressedTo(event, other))) return false;
  if (opensWithName(event.message.body, names)) return true;
  return history !== undefined && continuationScore(event, brivet, history, humanIdsOf(context)) > 0;
}

/**
 * The tools that act with the owner's authority. The supervisor tools are the
 * appointed Chief of Staff's alone, under the owner in the chart; the project
 * tools are any member Brivet's, and only for a message still sent and not
 * deleted.
 */
export type OwnerTools = 'supervisor' | 'project';

/**
 * Whether this event lets this Brivet use `tools`: only the owner's own
 * top-level request to it in this conversation. A message from anybody else,
 * another Brivet's direct message, a discussion, or an owner's message meant
 * for somebody else grants nothing, whatever the model makes of it. `history`
 * is the conversation up to and including the event's message.
 */
export function canActForOwner(
  tools: OwnerTools,
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  history: readonly LocalChatMessage[],
): boolean {
  const { message } = event;
  const ownerId = context.scope.userId;
  const conversationId = context.conversation.id;
  const chief = context.workspace.chiefOfStaffId === brivet.id;
  const ownersRequest =
    sameScopeJson(event.scope, context.scope) &&
    event.conversation.id === conversationId &&
    message.conversationId === conversationId &&
    event.depth === 0 &&
    event.discussion === undefined &&
    event.type !== 'channel.discuss' &&
    message.role === 'user' &&
    message.senderId === ownerId &&
    isConversationMember(context.conversation, ownerId) &&
    isConversationMember(context.conversation, brivet.id);
  if (!ownersRequest) return false;

  // "CoS" opens a request only to the appointed Chief of Staff.
  const names = chief ? [brivet.displayName, brivet.handle, 'CoS'] : [brivet.displayName, brivet.handle];
  if (tools === 'supervisor') {
    if (!chief || !isHierarchicalManager(context.orgChart ?? [], ownerId, brivet.id)) return false;
    return isRequestTo(context, brivet, event, names, history);
  }
  if (message.status !== 'sent' || message.deleted === true) return false;
  // A project request continues an exchange only when its message is in the history.
  const upToMessage = history.findIndex((entry) => entry.id === message.id);
  const prior = upToMessage === -1 ? undefined : history.slice(0, upToMessage + 1);
  return isRequestTo(context, brivet, event, names, prior);
}
