// The message list a Brivet's model call gets: one system message, then the
// recent history of its chain, trimmed to the Brivet's context limit.
import { utf8Length, type LocalChatMessage } from '../../data/journal/records';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { displayMessageBody } from './displayBody';
import type { RuntimePromptValues } from './defaultRuntimePrompt';
import { messageChainId } from '../../data/conversations/events';
import { contextMessagesOf, extroversionOf } from '../workflow/participation';
import { fillRuntimePrompt, runtimePromptValues, senderIdOf } from './runtimePrompt';
import { effectiveSystemPrompt } from '../workflow/systemPrompt';
import { isBlank } from '../../../kit/text';
import { REMOTE_RESULT_FOLLOW_UP, TASK_CONTINUATION_AUTHORITY } from './actionInstructionTexts';
import type { ConversationContext, ConversationEvent, InferenceMessage } from '../../data/conversations/types';

export type { InferenceMessage };

const MAX_MESSAGES = 200;
const MAX_BYTES = 900_000;

export const NOT_A_MEMBER = 'Only conversation members can access this context.';
export const CONVERSATION_TOO_LARGE =
  'This conversation is too large to send safely. Start a new conversation; the full local history is kept.';

/** Messages of the event's chain and of the chains before it; later chains stay unseen. */
function chainHistory(context: ConversationContext, history: readonly LocalChatMessage[]): LocalChatMessage[] {
  const { event, conversation } = context;
  let allowed: Set<string> | undefined;
  if (event && event.type !== 'channel.discuss') {
    const start = history.findIndex((message) => messageChainId(message) === event.chainId);
    if (start !== -1) allowed = new Set(history.slice(0, start + 1).map(messageChainId));
  }
  const kept = history.filter(
    (message) =>
      message.conversationId === conversation.id &&
      message.deleted !== true &&
      !isBlank(message.body) &&
      (message.status === 'sent' || message.status === 'complete') &&
      (!allowed || allowed.has(messageChainId(message))),
  );
  const eventIndex = event ? kept.findIndex((message) => message.id === event.message.id) : -1;
  if (eventIndex !== -1) kept.push(...kept.splice(eventIndex, 1));
  return kept;
}

function historyMessage(
  context: ConversationContext,
  brivet: BrivetConfiguration,
  message: LocalChatMessage,
): InferenceMessage {
  const body = displayMessageBody(message);
  if (message.senderId === brivet.id) return { role: 'assistant', content: body };
  if (message.senderId === context.scope.userId) return { role: 'user', content: body };
  const sender =
    context.people.find((person) => person.id === message.senderId) ??
    context.brivets.find((other) => other.id === message.senderId);
  const label = JSON.stringify(sender ? sender.displayName : 'Other participant');
  return { role: 'user', content: `${label}: ${body}` };
}

/**
 * The messages for one model call of a Brivet. `behaviorTreeText` is the
 * prompt text of the Brivet's behavior tree, when behavior trees are on.
 */
export function inferenceMessages(
  context: ConversationContext,
  brivet: BrivetConfiguration,
  history: readonly LocalChatMessage[],
  extroversion = extroversionOf(brivet),
  values: RuntimePromptValues = {},
  behaviorTreeText = '',
): InferenceMessage[] {
  const { participantIds } = context.conversation;
  if (!participantIds.includes(senderIdOf(context)) || !participantIds.includes(brivet.id)) {
    throw new Error(NOT_A_MEMBER);
  }
  const systemPrompt = effectiveSystemPrompt(brivet, extroversion, behaviorTreeText);
  const runtimePrompt = fillRuntimePrompt(brivet, { ...runtimePromptValues(context, brivet), ...values });
  const system = runtimePrompt === '' ? systemPrompt : `${systemPrompt}\n\n${runtimePrompt}`;
  const recent = chainHistory(context, history).slice(-contextMessagesOf(brivet));
  const messages: InferenceMessage[] = [
    { role: 'system', content: system },
    ...recent.map((message) => historyMessage(context, brivet, message)),
  ];
  if (messages.length > MAX_MESSAGES || utf8Length(JSON.stringify(messages)) > MAX_BYTES) {
    throw new Error(CONVERSATION_TOO_LARGE);
  }
  return messages;
}

/** Asks for a plain account of a remote coding run that finished after its turn ended. */
export function remoteResultFollowUpMessage(): InferenceMessage {
  return { role: 'user', content: REMOTE_RESULT_FOLLOW_UP };
}

/** Carries a task's checkpoint into its next step; the checkpoint is data, not a new request. */
export function taskContinuationMessage(
  event: ConversationEvent,
  checkpoint: unknown,
  previousRequests: unknown[],
  previousOutcome: LocalChatMessage | undefined,
): InferenceMessage {
  return {
    role: 'user',
    content: JSON.stringify({
      taskContinuation: {
        originalRequest: event.message,
        checkpoint,
        previousRequests,
        previousOutcome: previousOutcome ?? null,
      },
      authority: TASK_CONTINUATION_AUTHORITY,
    }),
  };
}
