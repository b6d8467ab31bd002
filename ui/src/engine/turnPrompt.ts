// Everything a reply turn decides before its first model call: who is
// addressed and how strongly the Brivet is invited, which actions are on
// offer, the runtime prompt values and the message list.
import type { LocalChatMessage } from '../journal/records';
import type { BrivetConfiguration } from '../workspace/types';
import { isAddressedTo, otherAddressees } from './addressing';
import { turnAvailability, type OfferedActions, type TurnAvailability } from './availability';
import type { RuntimePromptValues } from './defaultRuntimePrompt';
import type { BehaviorNode } from './dependencies';
import { inferenceMessages, type InferenceMessage } from './inferenceMessages';
import { turnInstructionValues, type SuppliedTexts } from './instructionValues';
import { extroversionOf } from './participation';
import { continuationScore, findHereFollowUp, type HereFollowUp } from './participationWeights';
import type { ConversationContext, ConversationEvent } from './types';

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

export interface TurnPrompt {
  directlyAddressed: boolean;
  addressed: boolean;
  followUp?: HereFollowUp;
  continuation: number;
  effectiveExtroversion: number;
  availability: TurnAvailability;
  historyUpToEvent: LocalChatMessage[];
  values: RuntimePromptValues;
  messages: InferenceMessage[];
}

function humanIdsOf(context: ConversationContext): Set<string> {
  return new Set([
    context.scope.userId,
    ...context.people.filter((person) => person.kind === 'human').map((person) => person.id),
  ]);
}

export function buildTurnPrompt(question: TurnPromptQuestion): TurnPrompt {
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
  const availability = turnAvailability({
    context,
    brivet,
    event,
    discussionDelivery,
    addressed,
    offered: question.offered,
    discussionOpen: question.discussionOpen,
  });
  const eventIndex = visibleHistory.findIndex((message) => message.id === event.message.id);
  const historyUpToEvent = eventIndex === -1 ? [...visibleHistory] : visibleHistory.slice(0, eventIndex + 1);
  const values = turnInstructionValues({
    context,
    brivet,
    event,
    availability,
    addressed,
    effectiveExtroversion,
    followUpWindow: continuation > 0,
    anchor: followUp?.anchor,
    behaviorNodes: question.behavior?.nodes ?? [],
    historyUpToEvent,
    otherAddressees: others,
    texts: question.texts,
  });
  const messages = inferenceMessages(
    context,
    brivet,
    visibleHistory,
    effectiveExtroversion,
    values,
    question.behavior?.text ?? '',
  );
  return {
    directlyAddressed,
    addressed,
    ...(followUp ? { followUp } : {}),
    continuation,
    effectiveExtroversion,
    availability,
    historyUpToEvent,
    values,
    messages,
  };
}
