// Who a message is addressed to. Letters and digits are Unicode letters and
// numbers, so handles in any script are matched the same way.
import { HERE_MENTION, PROJECT_MENTION, mentionsHere } from '../workspace/mentions';
import type { BrivetConfiguration, Participant } from '../workspace/types';
import type { ConversationEvent } from './types';

/** The parts of an event addressing looks at; a plain message can be read the same way. */
export type AddressedEvent = Pick<ConversationEvent, 'conversation' | 'message' | 'depth'>;

type Addressee = Pick<Participant | BrivetConfiguration, 'id' | 'handle'>;

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

function mentionPattern(handle: string): RegExp {
  return new RegExp(`(?:^|(?<=\\s))@${escapeForPattern(handle)}(?![\\p{L}\\p{N}_-])`, 'iu');
}

function namePattern(handle: string): RegExp {
  return new RegExp(`^\\s*${escapeForPattern(handle)}(?:,|\\s+(?:you|your)(?![\\p{L}\\p{N}_]))`, 'iu');
}

/**
 * The message speaks to this member: every message of the other member in a
 * direct conversation, else an "@handle" mention, or a person opening with
 * the handle and a comma (or "you").
 */
export function isAddressedTo(event: AddressedEvent, member: Addressee): boolean {
  const { conversation, message } = event;
  if (!conversation.participantIds.includes(member.id)) return false;
  if (conversation.kind === 'dm') return message.senderId !== member.id;
  const handle = member.handle.toLowerCase();
  if (handle === '' || handle === PROJECT_MENTION) return false;
  if (handle === HERE_MENTION && conversation.kind === 'channel') return false;
  if (mentionPattern(handle).test(message.body)) return true;
  return message.role === 'user' && event.depth === 0 && namePattern(handle).test(message.body);
}

/** Addressed directly, or in a channel by an owner's "@here" while the Brivet is around. */
export function isEventAddressed(event: AddressedEvent, brivet: BrivetConfiguration): boolean {
  if (isAddressedTo(event, brivet)) return true;
  const { conversation, message } = event;
  return (
    conversation.kind === 'channel' &&
    message.role === 'user' &&
    event.depth === 0 &&
    message.senderId !== brivet.id &&
    conversation.participantIds.includes(brivet.id) &&
    (brivet.presence === 'online' || brivet.presence === 'working') &&
    mentionsHere(message.body)
  );
}

/** The message addresses somebody among these people and Brivets. */
export function addressesAnyone(event: AddressedEvent, members: readonly Addressee[]): boolean {
  return members.some((member) => isAddressedTo(event, member));
}

/** The other Brivets of the workspace the message speaks to. */
export function otherAddressees(
  event: AddressedEvent,
  brivet: BrivetConfiguration,
  brivets: readonly BrivetConfiguration[],
): BrivetConfiguration[] {
  return brivets.filter((other) => other.id !== brivet.id && isAddressedTo(event, other));
}
