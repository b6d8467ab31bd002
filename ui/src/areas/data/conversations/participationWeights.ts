// How strongly an unaddressed Brivet is invited into an exchange: as the
// follow-up of a manager's recent "@here", or as the continuation of an
// exchange it just took part in. Both fade over five minutes and with every
// human message in between.
import type { LocalChatMessage } from '../journal/records';
import { mentionsHere } from '../workspace/mentions';
import { isHierarchicalManager } from '../workspace/rules';
import type { BrivetConfiguration, OrgChartEntry, Participant } from '../workspace/types';
import { addressesAnyone, isEventAddressed, type AddressedEvent } from './addressing';
import { depthOf, isDiscussionMessage } from './events';
import { isBlank } from '../../../kit/text';
import type { ConversationEvent } from './types';

const MINUTE = 60_000;
const WINDOW = 5 * MINUTE;
const WEIGHTS = [100, 70, 40];
/** A turn count that means there is no live exchange. */
const NO_EXCHANGE = 3;

export interface HereFollowUp {
  anchor: LocalChatMessage;
  strength: number;
}

function timeBand(elapsed: number): number {
  if (elapsed < MINUTE) return 0;
  if (elapsed < 3 * MINUTE) return 1;
  return 2;
}

/** The weight after `steps` messages and `elapsed` milliseconds; 0 once the window has passed. */
export function participationWeight(steps: number, elapsed: number): number {
  if (!Number.isFinite(elapsed) || elapsed < 0 || elapsed >= WINDOW) return 0;
  return WEIGHTS[Math.max(steps, timeBand(elapsed))] ?? 0;
}

function timeOf(message: LocalChatMessage): number {
  return Date.parse(message.createdAt);
}

/** A person's own message at the top of a conversation, outside discussions. */
function isHumanTopLevelMessage(message: LocalChatMessage, humanIds: ReadonlySet<string>): boolean {
  return (
    message.role === 'user' &&
    depthOf(message) === 0 &&
    humanIds.has(message.senderId) &&
    message.deleted !== true &&
    !isDiscussionMessage(message) &&
    (message.status === 'sent' || message.status === 'complete')
  );
}

function asEvent(event: AddressedEvent, message: LocalChatMessage): AddressedEvent {
  return { conversation: event.conversation, message, depth: depthOf(message) };
}

export function findHereFollowUp(
  event: ConversationEvent,
  brivet: BrivetConfiguration,
  messages: readonly LocalChatMessage[],
  humanIds: ReadonlySet<string>,
  participants: readonly (Participant | BrivetConfiguration)[],
  orgChart: readonly OrgChartEntry[],
): HereFollowUp | undefined {
  const { message, conversation } = event;
  if (
    event.type !== 'channel.message.created' ||
    event.depth !== 0 ||
    message.role !== 'user' ||
    !humanIds.has(message.senderId) ||
    !isHierarchicalManager(orgChart, message.senderId, brivet.id) ||
    mentionsHere(message.body) ||
    addressesAnyone(event, participants)
  ) {
    return undefined;
  }
  const eventIndex = messages.findIndex((candidate) => candidate.id === message.id);
  const earlier = eventIndex === -1 ? messages : messages.slice(0, eventIndex);
  const eventTime = timeOf(message);
  let passed = 0;
  for (let index = earlier.length - 1; index >= 0; index -= 1) {
    const candidate = earlier[index]!;
    if (candidate.id === message.id || !isHumanTopLevelMessage(candidate, humanIds)) continue;
    const weight = participationWeight(passed, eventTime - timeOf(candidate));
    if (weight === 0) return undefined;
    const candidateEvent = asEvent(event, candidate);
    if (mentionsHere(candidate.body)) {
      const isAnchor =
        conversation.participantIds.includes(candidate.senderId) &&
        isEventAddressed(candidateEvent, brivet) &&
        isHierarchicalManager(orgChart, candidate.senderId, brivet.id);
      return isAnchor ? { anchor: candidate, strength: weight } : undefined;
    }
    if (addressesAnyone(candidateEvent, participants)) return undefined;
    passed += 1;
  }
  return undefined;
}

/** The person messages this Brivet has really answered (recovery notes do not count). */
function answeredMessageIds(brivetId: string, messages: readonly LocalChatMessage[]): Set<string> {
  const answered = new Set<string>();
  for (const reply of messages) {
    if (
      reply.senderId === brivetId &&
      reply.status === 'complete' &&
      reply.deleted !== true &&
      !isBlank(reply.body) &&
      reply.runtimeEventId === undefined &&
      reply.replyToMessageId !== undefined
    ) {
      answered.add(reply.replyToMessageId);
    }
  }
  return answered;
}

/** 0, 40, 70 or 100: how live the exchange is that this message may continue. */
export function continuationScore(
  event: ConversationEvent,
  brivet: BrivetConfiguration,
  messages: readonly LocalChatMessage[],
  humanIds: ReadonlySet<string>,
): number {
  const { message, conversation } = event;
  if (conversation.kind === 'dm' || event.depth > 0 || !humanIds.has(message.senderId)) return 0;
  const answered = answeredMessageIds(brivet.id, messages);
  let anchorTime: number | undefined;
  let turns = NO_EXCHANGE;
  for (const candidate of messages) {
    if (!isHumanTopLevelMessage(candidate, humanIds) || isBlank(candidate.body)) continue;
    const elapsed = anchorTime === undefined ? Number.NaN : timeOf(candidate) - anchorTime;
    if (anchorTime !== undefined && !(elapsed >= 0 && elapsed < WINDOW)) turns = NO_EXCHANGE;
    if (candidate.id === message.id) return participationWeight(turns, elapsed);
    if (answered.has(candidate.id) && (turns === NO_EXCHANGE || isEventAddressed(asEvent(event, candidate), brivet))) {
      anchorTime = timeOf(candidate);
      turns = 0;
    } else {
      // Past three messages there is no live exchange any more, however many follow.
      turns = Math.min(turns + 1, NO_EXCHANGE);
    }
  }
  return 0;
}
