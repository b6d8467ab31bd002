// Everything a reply turn decides before its first model call: who is
// addressed and how strongly the Brivet is invited, which actions are on
// offer, the runtime prompt values and the message list.
import type { LocalChatMessage } from '../../data/journal/records';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { isAddressedTo, otherAddressees } from '../../data/conversations/addressing';
import { turnAvailability, type OfferedActions, type TurnAvailability } from './availability';
import type { RuntimePromptValues } from './defaultRuntimePrompt';
import type { BehaviorNode } from './dependencies';
import { inferenceMessages, type InferenceMessage } from './inferenceMessages';
import { turnInstructionValues, type SuppliedTexts } from './instructionValues';
import { extroversionOf } from '../workflow/participation';
import { continuationScore, findHereFollowUp, type HereFollowUp } from '../../data/conversations/participationWeights';
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';

export interface TurnPromptQuestion {
  /** The refreshed context of the turn. */
  context: ConversationContext;
  brivet: BrivetConfiguration;
  event: ConversationEvent;
  /** The session's messages without the person's unsaved sends. */
  visibleHistory: readonly LocalChatMessage[];
  /** The receipt counted the Brivet as addressed. */
  receiptAddressed: boolean;
  offered: OfferedActions;
  discussionOpen: boolean;
  texts: SuppliedTexts;
  behavior?: { text: string; nodes: readonly BehaviorNode[] };
}

/** Who the turn speaks to and how strongly it is invited: known before any text of other features is fetched. */
export interface TurnInvitation {
  directlyAddressed: boolean;
  addressed: boolean;
  followUp?: HereFollowUp;
  continuation: number;
  effectiveExtroversion: number;
  availability: TurnAvailability;
  historyUpToEvent: LocalChatMessage[];
  /** Other Brivets the message speaks to, when it does not speak to this one. */
  otherAddressees: BrivetConfiguration[];
}

export interface TurnPrompt extends TurnInvitation {
  values: RuntimePromptValues;
  messages: InferenceMessage[];
}

function humanIdsOf(context: ConversationContext): Set<string> {
  return new Set([
    context.scope.userId,
    ...context.people.filter((person) => person.kind === 'human').map((person) => person.id),
  ]);
}

export function turnInvitation(question: Omit<TurnPromptQuestion, 'texts' | 'behavior'>): TurnInvitation {
  const { brivet, event, visibleHistory } = question;
  const context: ConversationContext = { ...question.context, event };
  const discussionDelivery = event.type === 'channel.discuss';
  const humans = humanIdsOf(context);
  const directlyAddressed = question.receiptAddressed && isAddressedTo(event, brivet);
  const followUp =
    question.receiptAddressed || discussionDelivery
      ? undefined
      : findHereFollowUp(
          event,
          brivet,
          visibleHistory,
          humans,
          [...context.people, ...context.brivets],
          context.orgChart,
        );
  const addressed = question.receiptAddressed || followUp !== undefined;
  const others = !addressed && event.message.role === 'user' ? otherAddressees(event, brivet, context.brivets) : [];
  const continuation =
    addressed || discussionDelivery || others.length > 0 ? 0 : continuationScore(event, brivet, visibleHistory, humans);
  const effectiveExtroversion = Math.max(extroversionOf(brivet), followUp ? followUp.strength : continuation);
  const eventIndex = visibleHistory.findIndex((message) => message.id === event.message.id);
  const historyUpToEvent = eventIndex === -1 ? [...visibleHistory] : visibleHistory.slice(0, eventIndex + 1);
  const availability = turnAvailability({
    context,
    brivet,
    event,
    discussionDelivery,
    addressed,
    offered: question.offered,
    historyUpToEvent,
    discussionOpen: question.discussionOpen,
  });
  return {
    directlyAddressed,
    addressed,
    ...(followUp ? { followUp } : {}),
    continuation,
    effectiveExtroversion,
    availability,
    historyUpToEvent,
    otherAddressees: others,
  };
}

export function buildTurnPrompt(
  question: TurnPromptQuestion,
  invitation: TurnInvitation = turnInvitation(question),
): TurnPrompt {
  const { brivet, event, visibleHistory } = question;
  const context: ConversationContext = { ...question.context, event };
  const values = turnInstructionValues({
    context,
    brivet,
    event,
    availability: invitation.availability,
    addressed: invitation.addressed,
    effectiveExtroversion: invitation.effectiveExtroversion,
    followUpWindow: invitation.continuation > 0,
    anchor: invitation.followUp?.anchor,
    behaviorNodes: question.behavior?.nodes ?? [],
    historyUpToEvent: invitation.historyUpToEvent,
    otherAddressees: invitation.otherAddressees,
    texts: question.texts,
  });
  const messages = inferenceMessages(
    context,
    brivet,
    visibleHistory,
    invitation.effectiveExtroversion,
    values,
    question.behavior?.text ?? '',
  );
  return { ...invitation, values, messages };
}
