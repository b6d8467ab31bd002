// Whether an owner's message is a request to one Brivet: addressed to it,
// opening with its name, or continuing an exchange with it. The tools that act
// with the owner's authority (supervisor and project tools) share this test.
import type { LocalChatMessage } from '../journal/records';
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
