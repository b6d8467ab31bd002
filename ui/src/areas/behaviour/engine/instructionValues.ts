// The runtime prompt values of one turn: the event instructions and one
// block per action the turn offers, each empty when the action is not on
// offer. Texts owned by other features arrive ready-made; a missing one
// leaves its value empty.
import type { LocalChatMessage } from '../../data/journal/records';
import type { BrivetConfiguration } from '../../data/workspace/types';
import {
  CLI_TOOL,
  DISCUSSION_REQUESTED,
  DISCUSSION_START_OPENING,
  DM_TOOL,
  MESSAGE_REFERENCES_LABEL,
  MODERATION_FORMS,
  MODERATION_RULES,
  MODERATION_TOOL,
  NO_SETTINGS_ACTION,
  ORG_CHART_NOTE,
  SENDER_IDENTITY_LABEL,
  ZEUS_ENABLED,
  ZEUS_REQUEST,
  currentMessageNote,
  discussionContention,
  discussionDelivery,
  discussionStartForm,
  otherAddresseesNote,
  setupDraftNote,
  toolCatalogNote,
} from './actionInstructionTexts';
import { isInZeusMode, type TurnAvailability } from './availability';
import type { RuntimePromptValues } from './defaultRuntimePrompt';
import type { BehaviorNode } from './dependencies';
import { buildEventInstructions } from './eventInstructions';
import { contentionOf, contextMessagesOf, extroversionOf } from '../workflow/participation';
import { senderIdOf, senderRecord } from './runtimePrompt';
import { parseSetupQuestion } from './setupQuestion';
import { leadingCharacters } from '../../../kit/text';
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';

/** Texts of other features, as they stand for this turn. */
export interface SuppliedTexts {
  task?: string;
  /** The saved project context, or the note that it could not be verified. */
  projectContext?: string;
  supervisor?: string;
  project?: string;
  settings?: string;
  creator?: string;
  capability?: string;
  tool?: string;
  toolCatalogError?: string;
}

export interface InstructionQuestion {
  /** The turn's context, with its event. */
  context: ConversationContext;
  brivet: BrivetConfiguration;
  event: ConversationEvent;
  availability: TurnAvailability;
  /** Addressed directly, by "@here", or as the follow-up of a recent "@here". */
  addressed: boolean;
  effectiveExtroversion: number;
  followUpWindow: boolean;
  anchor?: LocalChatMessage;
  behaviorNodes: readonly BehaviorNode[];
  /** The visible history up to and including the event message. */
  historyUpToEvent: readonly LocalChatMessage[];
  /** Other Brivets the message speaks to, when it does not speak to this one. */
  otherAddressees: readonly BrivetConfiguration[];
  texts: SuppliedTexts;
}

function moderationInstructions(question: InstructionQuestion): string {
  const { historyUpToEvent, event, brivet } = question;
  const references = historyUpToEvent
    .filter((message) => message.id !== event.message.id && message.status !== 'working' && message.deleted !== true)
    .slice(-contextMessagesOf(brivet))
    .map((message) => ({ id: message.id, senderId: message.senderId, excerpt: leadingCharacters(message.body, 120) }));
  return `\n${MODERATION_TOOL} ${MODERATION_FORMS} ${MODERATION_RULES} ${MESSAGE_REFERENCES_LABEL}${JSON.stringify(references)}`;
}

function lastSetupDraft(question: InstructionQuestion): Record<string, unknown> | undefined {
  const card = question.historyUpToEvent.findLast(
    (message) =>
      message.senderId === question.brivet.id &&
      message.status === 'complete' &&
      message.deleted !== true &&
      parseSetupQuestion(message.body) !== undefined,
  );
  return card ? parseSetupQuestion(card.body)?.draft : undefined;
}

function cliInstructions(question: InstructionQuestion): string {
  if (!question.availability.cli) return '';
  if (!question.availability.agentSetup) return CLI_TOOL;
  const draft = lastSetupDraft(question);
  return CLI_TOOL + (question.texts.creator ?? '') + (draft ? setupDraftNote(JSON.stringify(draft)) : '');
}

function zeusInstructions(question: InstructionQuestion): string {
  if (question.event.type === 'channel.discuss') return '';
  if (isInZeusMode(question.context, question.brivet.id)) return ZEUS_ENABLED;
  return question.availability.zeusRequest ? ZEUS_REQUEST : '';
}

function dmInstructions(question: InstructionQuestion): string {
  if (!question.availability.directMessages) return '';
  const recipients = question.context.brivets
    .filter((other) => other.id !== question.brivet.id)
    .map(({ id, displayName, handle }) => ({ id, name: displayName, handle }));
  return DM_TOOL + JSON.stringify(recipients);
}

function discussionInstructions(question: InstructionQuestion): string {
  const { availability, event, brivet } = question;
  if (!availability.discussionStart) return '';
  const requested =
    question.addressed && event.depth === 0 && event.message.role === 'user' ? DISCUSSION_REQUESTED : '';
  const contention = contentionOf(brivet);
  const form = JSON.stringify({ message: event.message.id, flags: { discuss: 5 } });
  return (
    DISCUSSION_START_OPENING +
    requested +
    (contention > 0 ? discussionContention(contention) : '') +
    discussionStartForm(form)
  );
}

function supervisorInstructions(question: InstructionQuestion): string {
  const text = question.texts.supervisor;
  if (!question.availability.supervisorTools || !text) return '';
  return question.context.conversation.purpose === 'org-chart' ? `${text}\n${ORG_CHART_NOTE}` : text;
}

/** Addressed, or given tools that answer to this event. */
function isInvited({ addressed, availability }: InstructionQuestion): boolean {
  return addressed || availability.supervisorTools || availability.projectTools;
}

function eventInstructions(question: InstructionQuestion): string {
  const { event, brivet } = question;
  if (event.discussion) {
    return discussionDelivery(event.discussion.severity, contentionOf(brivet), extroversionOf(brivet));
  }
  return `\n\n${buildEventInstructions(
    event,
    brivet,
    isInvited(question),
    question.effectiveExtroversion,
    question.followUpWindow,
    question.anchor,
    question.behaviorNodes,
  )}`;
}

export function turnInstructionValues(question: InstructionQuestion): RuntimePromptValues {
  const { availability, texts, event, context } = question;
  const handles = question.otherAddressees.map((other) => `@${other.handle}`).join(', ');
  return {
    taskInstructions: texts.task ?? '',
    projectContext: texts.projectContext ?? '',
    eventInstructions: eventInstructions(question),
    supervisorInstructions: supervisorInstructions(question),
    projectInstructions: availability.projectTools ? (texts.project ?? '') : '',
    senderIdentity: SENDER_IDENTITY_LABEL + JSON.stringify(senderRecord(context, senderIdOf(context))),
    moderationInstructions: availability.moderation ? moderationInstructions(question) : '',
    zeusInstructions: zeusInstructions(question),
    cliInstructions: cliInstructions(question),
    dmInstructions: dmInstructions(question),
    capabilityInstructions: texts.capability ? `\n\n${texts.capability}` : '',
    toolInstructions: texts.tool
      ? `\n\n${texts.tool}${texts.toolCatalogError !== undefined ? toolCatalogNote(texts.toolCatalogError) : ''}`
      : '',
    otherAddressees: handles === '' ? '' : otherAddresseesNote(handles),
    settingsInstructions: availability.settings ? (texts.settings ? `\n\n${texts.settings}` : '') : NO_SETTINGS_ACTION,
    currentMessage: currentMessageNote(JSON.stringify({ senderId: event.message.senderId, body: event.message.body })),
    discussionInstructions: discussionInstructions(question),
  };
}
