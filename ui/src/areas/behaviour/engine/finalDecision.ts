// The final decision on a Brivet's answer: what the model's last text asks
// for, checked against what this turn offers, in a fixed order. Actions with
// effects run through the turn's effects; the result says what to post, or
// why nothing public is posted.
import type { LocalChatMessage } from '../../data/journal/records';
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import type { SettingsAction } from '../brivet/settingsChat';
import type { SettingsSupport } from '../brivet/settingsSupport';
import type { CliOutcome } from '../cli/executeBrivetCli';
import { isPlainObject } from '../../data/journal/records';
import { isHierarchicalManager } from '../../data/workspace/rules';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { extractActionJson, type JsonValue } from '../../data/conversations/actionJson';
import type { MessageSelection } from '../../data/conversations/messageSelection';
import { parseReplyAction, type ReplyAction } from './actions';
import type { TurnAvailability } from './availability';
import type { BehaviorNode, SessionDependencies } from './dependencies';
import { stoppedError } from '../../../kit/stopping';
import * as texts from './finalDecisionTexts';
import type { InferenceMessage } from './inferenceMessages';
import { contextMessagesOf } from '../workflow/participation';
import { encodeSetupQuestion } from './setupQuestion';
import { exceedsCharacters, isBlank } from '../../../kit/text';
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';

export interface DeletionRequest {
  selection: MessageSelection;
  confirm: boolean;
  requestId: string;
  origin: 'action' | 'cli';
  approvedIds?: string[];
}

export type DeletionOutcome =
  | { kind: 'deleted'; count: number }
  | { kind: 'approval'; decision: Promise<{ approved: true; ids: string[] } | { approved: false }> };

export interface DecisionEffects {
  /** Runs one more model request on the messages and returns its text as read from the model. */
  modelStep(label: string, messages: InferenceMessage[]): Promise<string>;
  executeCli?: SessionDependencies['executeCli'];
  deleteMessages?: (request: DeletionRequest) => Promise<DeletionOutcome>;
  settings?: SettingsSupport;
}

export interface FinalDecisionInput {
  context: ConversationContext;
  brivet: BrivetConfiguration;
  event: ConversationEvent;
  /** The answer as handed over by the action loop. */
  finalText: string;
  availability: TurnAvailability;
  directlyAddressed: boolean;
  /** Addressed directly, by "@here", or as a follow-up. */
  addressed: boolean;
  effectiveExtroversion: number;
  behaviorNodes: readonly BehaviorNode[];
  /** The messages sent to the model. */
  messages: InferenceMessage[];
  usesDefaultTemplate: boolean;
  /** The visible history up to and including the event message. */
  historyUpToEvent: readonly LocalChatMessage[];
  /** A discussion delivery, with the replies it still allows. */
  discussion?: { repliesLeft: number };
  signal: AbortSignal;
  trace?: RequestTraceContext | undefined;
}

export type PostedKind = 'reply' | 'setup' | 'cli' | 'zeus' | 'deletion' | 'settings' | 'dm';

export interface DirectMessageRequest {
  recipientId: string;
  body: string;
}

export type FinalDecision =
  | { kind: 'silent'; reason: string }
  | { kind: 'post'; posted: PostedKind; text: string; directMessage?: DirectMessageRequest };

interface Decided {
  posted: PostedKind;
  text: string;
  action?: ReplyAction;
  settings?: SettingsAction;
  directMessage?: DirectMessageRequest;
}

function nodeIds(nodes: readonly BehaviorNode[], kind?: string, tool?: string): Set<string> {
  return new Set(
    nodes.filter((node) => (!kind || node.kind === kind) && (!tool || node.tool === tool)).map((node) => node.id),
  );
}

function fencedJson(result: CliOutcome['result']): string {
  const json = (JSON.stringify(result ?? null, null, 2) ?? 'null').replaceAll('`', '\\u0060');
  return `\`\`\`json\n${json}\n\`\`\``;
}

async function runCli(input: FinalDecisionInput, effects: DecisionEffects, request: JsonValue): Promise<string> {
  const { context, brivet, event, availability } = input;
  if (!availability.cli || !effects.executeCli) throw new Error(texts.CLI_UNAVAILABLE);
  let sentBody: string | undefined;
  let deleted: number | undefined;
  const history = input.historyUpToEvent
    .filter((message) => message.deleted !== true && message.status !== 'working')
    .slice(-contextMessagesOf(brivet));
  const outcome = await effects.executeCli(request, {
    brivetId: brivet.id,
    // The sender acts through the Brivet only over a Brivet they manage, whether or not this build offers settings.
    ...(availability.settings || isHierarchicalManager(context.orgChart, event.message.senderId, brivet.id)
      ? { requestActorId: event.message.senderId }
      : {}),
    sourceMessageId: event.message.id,
    expectedBrivet: brivet,
    signal: input.signal,
    scope: context.scope,
    conversationId: context.conversation.id,
    trace: input.trace,
    history,
    send: (body: string) => {
      sentBody = body;
    },
    delete: async (messageIds: string[]) => {
      if (!effects.deleteMessages) throw new Error(texts.MODERATION_UNAVAILABLE);
      const outcome = await effects.deleteMessages({
        selection: { messageIds },
        confirm: false,
        requestId: event.message.id,
        origin: 'cli',
      });
      if (outcome.kind === 'approval') throw new Error(texts.DELETION_AWAITING);
      deleted = outcome.count;
      return outcome.count;
    },
  });
  if (sentBody !== undefined) return sentBody;
  if (deleted !== undefined) return texts.deletedText(deleted);
  return fencedJson(outcome.result);
}

async function runDeletion(
  input: FinalDecisionInput,
  effects: DecisionEffects,
  selection: MessageSelection,
  confirm: boolean,
): Promise<string> {
  if (!input.availability.moderation || !effects.deleteMessages) throw new Error(texts.MODERATION_UNAVAILABLE);
  const request: DeletionRequest = { selection, confirm, requestId: input.event.message.id, origin: 'action' };
  let outcome = await effects.deleteMessages(request);
  if (outcome.kind === 'approval') {
    const decision = await outcome.decision;
    if (!decision.approved) return texts.DELETION_CANCELED;
    outcome = await effects.deleteMessages({ ...request, approvedIds: decision.ids });
    if (outcome.kind === 'approval') return texts.DELETION_CANCELED;
  }
  return outcome.count === 0 ? texts.NOTHING_TO_DELETE : texts.deletedText(outcome.count);
}

/** A prose claim of an extroversion change is withheld and the model asked for the settings document. */
async function retryForSettings(
  input: FinalDecisionInput,
  effects: DecisionEffects,
  settings: SettingsSupport,
  previousReply: string,
): Promise<SettingsAction> {
  const messages = input.usesDefaultTemplate
    ? input.messages.map((message, index) =>
        index === 0 && message.role === 'system'
          ? { ...message, content: `${message.content}\n${texts.EXTROVERSION_WITHHELD}` }
          : message,
      )
    : [
        ...input.messages,
        {
          role: 'user' as const,
          content: JSON.stringify({ eventId: input.event.id, error: texts.EXTROVERSION_NOT_SAVED, previousReply }),
        },
      ];
  const text = await effects.modelStep('settings-retry', messages);
  let action: SettingsAction | undefined;
  try {
    action = settings.parse(text, input.brivet);
  } catch {
    action = undefined;
  }
  if (!action || !Object.hasOwn(action.settings, 'extroversion')) throw new Error(texts.EXTROVERSION_UPDATE_MISSING);
  return action;
}

function directMessage(input: FinalDecisionInput, document: Record<string, unknown>): Decided | string {
  if (!input.availability.directMessages) throw new Error(texts.DM_UNAVAILABLE);
  const { message, directMessages, matchedNodeIds } = document;
  const keys = Object.keys(document);
  const matched = matchedNodeIds === undefined ? [] : matchedNodeIds;
  if (
    !keys.every((key) => key === 'message' || key === 'directMessages' || key === 'matchedNodeIds') ||
    typeof message !== 'string' ||
    !Array.isArray(directMessages) ||
    directMessages.length !== 1 ||
    !Array.isArray(matched) ||
    !matched.every((id) => typeof id === 'string')
  ) {
    throw new Error(texts.INVALID_DM_ACTION);
  }
  const [request] = directMessages as unknown[];
  if (!isPlainObject(request) || Object.keys(request).some((key) => key !== 'recipientId' && key !== 'body')) {
    throw new Error(texts.INVALID_DM_ACTION);
  }
  const { recipientId, body } = request;
  const recipient = input.context.brivets.find((other) => other.id === recipientId && other.id !== input.brivet.id);
  if (!recipient || typeof body !== 'string' || isBlank(body) || exceedsCharacters(body, 10_000)) {
    throw new Error(texts.INVALID_DM_RECIPIENT);
  }
  if (!input.directlyAddressed) {
    const sendDmNodes = nodeIds(input.behaviorNodes, 'tool', 'send_dm');
    if (!matched.some((id) => sendDmNodes.has(id))) return texts.UNSOLICITED_DM;
  }
  const text = input.addressed && !isBlank(message) ? `${message}\n\n${texts.DM_QUEUED}` : '';
  return { posted: 'dm', text, directMessage: { recipientId: recipient.id, body } };
}

/** Steps 1 to 10: what the answer asks for; a string is the reason to end without a public reply. */
async function decideAction(input: FinalDecisionInput, effects: DecisionEffects): Promise<Decided | string> {
  const { availability, finalText } = input;
  let action = parseReplyAction(finalText);
  const document = extractActionJson(finalText);
  if (action?.action === 'silent') return texts.CHOSE_SILENCE;
  if (action?.action === 'respond') {
    const known = nodeIds(input.behaviorNodes);
    if (!action.matchedNodeIds.every((id) => known.has(id))) throw new Error(texts.UNKNOWN_RESPONSE_NODE);
  }
  if (action?.action === 'agent_setup') {
    if (!availability.agentSetup) throw new Error(texts.SETUP_NOT_ALLOWED);
    const { widget } = action.question;
    if (widget.kind === 'avatar' && !input.context.brivets.some((brivet) => brivet.id === widget.brivetId)) {
      throw new Error(texts.AVATAR_BEFORE_AGENT);
    }
    return { posted: 'setup', text: encodeSetupQuestion(action.question), action };
  }
  if (action?.action === 'brivet_cli')
    return { posted: 'cli', text: await runCli(input, effects, action.request), action };
  if (action?.action === 'request_zeus_mode') {
    if (!availability.zeusRequest) throw new Error(texts.ZEUS_UNAVAILABLE);
    return { posted: 'zeus', text: texts.zeusRequestText(action.reason), action };
  }
  if (action?.action === 'delete_messages') {
    return { posted: 'deletion', text: await runDeletion(input, effects, action.selection, action.confirm), action };
  }

  let settings: SettingsAction | undefined;
  if (availability.settings && effects.settings) {
    if (!action) {
      settings = effects.settings.parse(finalText, input.brivet);
    } else if (action.action === 'respond' && effects.settings.claimsExtroversionChange(action.body)) {
      settings = await retryForSettings(input, effects, effects.settings, action.body);
      action = undefined;
    }
  }
  if (!availability.settings && document && Object.hasOwn(document, 'settings'))
    throw new Error(texts.SETTINGS_NOT_ALLOWED);
  if (settings) return { posted: 'settings', text: '', settings };
  if (action?.action === 'respond') return { posted: 'reply', text: action.body, action };
  if (!action && document && Object.hasOwn(document, 'directMessages')) return directMessage(input, document);
  throw new Error(texts.NO_VALID_DECISION);
}

/** An unaddressed Brivet without tools may only reply on its own when its participation allows it. */
function mayPostUnasked(input: FinalDecisionInput, decided: Decided): boolean {
  const { availability } = input;
  if (input.discussion || input.addressed || availability.supervisorTools || availability.projectTools) return true;
  if (decided.posted === 'dm' || decided.posted === 'deletion') return true;
  if (decided.action?.action !== 'respond') return false;
  const responses = nodeIds(input.behaviorNodes, 'response');
  return input.effectiveExtroversion > 0 || decided.action.matchedNodeIds.some((id) => responses.has(id));
}

export async function decideFinalReply(input: FinalDecisionInput, effects: DecisionEffects): Promise<FinalDecision> {
  const decided = await decideAction(input, effects);
  if (typeof decided === 'string') return { kind: 'silent', reason: decided };
  if (!mayPostUnasked(input, decided)) return { kind: 'silent', reason: texts.NO_PUBLIC_RESPONSE };
  let { text } = decided;
  if (decided.settings) {
    await effects.settings!.save(decided.settings);
    text = `${decided.settings.message}\n\n${texts.SETTINGS_SAVED}`;
  }
  if (isBlank(text) && !decided.directMessage) return { kind: 'silent', reason: texts.NO_RESPONSE };
  if (input.signal.aborted) throw stoppedError();
  if (input.discussion && input.discussion.repliesLeft <= 0) return { kind: 'silent', reason: texts.DISCUSSION_LIMIT };
  return {
    kind: 'post',
    posted: decided.posted,
    text,
    ...(decided.directMessage ? { directMessage: decided.directMessage } : {}),
  };
}
