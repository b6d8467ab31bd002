// The runtime prompt: a template with double-brace placeholders, filled per
// turn with the conversation's metadata and the actions on offer.
import { isHierarchicalManager } from '../../data/workspace/rules';
import type { BrivetConfiguration, Conversation } from '../../data/workspace/types';
import {
  DEFAULT_RUNTIME_PROMPT,
  RUNTIME_PROMPT_PLACEHOLDERS,
  type RuntimePromptPlaceholder,
  type RuntimePromptValues,
} from './defaultRuntimePrompt';
import type { ConversationContext } from '../../data/conversations/types';

const PLACEHOLDER_NAMES = new Set<string>(RUNTIME_PROMPT_PLACEHOLDERS.map((placeholder) => placeholder.name));
const PLACEHOLDER = /\{\{([A-Za-z]+)\}\}/g;

export function runtimePromptOf(brivet: BrivetConfiguration): string {
  return typeof brivet.runtimePrompt === 'string' ? brivet.runtimePrompt : DEFAULT_RUNTIME_PROMPT;
}

export function usesDefaultRuntimePrompt(brivet: BrivetConfiguration): boolean {
  return (
    brivet.runtimeInstructionsDisabled !== true && (brivet.runtimePrompt === undefined || brivet.runtimePrompt === null)
  );
}

export function usesToolInstructions(brivet: BrivetConfiguration): boolean {
  return brivet.runtimeInstructionsDisabled !== true && runtimePromptOf(brivet).includes('{{toolInstructions}}');
}

/** The template with every known placeholder replaced; any other brace group stays as written. */
export function fillRuntimePrompt(brivet: BrivetConfiguration, values: RuntimePromptValues): string {
  if (brivet.runtimeInstructionsDisabled === true) return '';
  return runtimePromptOf(brivet).replace(PLACEHOLDER, (group, name: string) =>
    PLACEHOLDER_NAMES.has(name) ? (values[name as RuntimePromptPlaceholder] ?? '') : group,
  );
}

/** Who the current message is from: the event's sender, the Brivet writing a DM, else the user. */
export function senderIdOf(context: ConversationContext): string {
  return context.event?.message.senderId ?? context.agentDelivery?.senderId ?? context.scope.userId;
}

/** The workspace's record of a sender, or just its id when the workspace does not know it. */
export function senderRecord(context: ConversationContext, senderId: string): object {
  return (
    context.people.find((person) => person.id === senderId) ??
    context.brivets.find((brivet) => brivet.id === senderId) ?? { id: senderId }
  );
}

function visibleChannels(context: ConversationContext, brivet: BrivetConfiguration, senderId: string) {
  const { conversation } = context;
  const channels = new Map<string, { id: string; name: string }>();
  const candidates: Conversation[] = [...context.conversations, conversation];
  for (const candidate of candidates) {
    if (candidate.kind !== 'channel' || channels.has(candidate.id)) continue;
    if (conversation.participantIds.every((id) => candidate.participantIds.includes(id))) {
      channels.set(candidate.id, { id: candidate.id, name: candidate.name });
    }
  }
  const { userId } = context.scope;
  // A manager talking to their Brivet alone may ask it about all its channels.
  if (conversation.kind === 'dm' && senderId === userId && isHierarchicalManager(context.orgChart, userId, brivet.id)) {
    for (const channel of context.brivetChannels[brivet.id] ?? []) {
      if (!channels.has(channel.id)) channels.set(channel.id, { id: channel.id, name: channel.name });
    }
  }
  return [...channels.values()];
}

/** The values every turn fills the same way; the turn's instruction values come on top. */
export function runtimePromptValues(context: ConversationContext, brivet: BrivetConfiguration): RuntimePromptValues {
  const { conversation, event } = context;
  const senderId = senderIdOf(context);
  const { runtimePrompt: _template, ...configuration } = brivet;
  return {
    displayName: brivet.displayName,
    handle: brivet.handle,
    conversation: JSON.stringify({
      id: conversation.id,
      kind: conversation.kind,
      name: conversation.name,
      description: conversation.description,
      participantIds: conversation.participantIds,
    }),
    channels: JSON.stringify(visibleChannels(context, brivet, senderId)),
    sender: JSON.stringify(senderRecord(context, senderId)),
    event: event ? JSON.stringify(event) : '',
    message: event ? JSON.stringify({ senderId: event.message.senderId, body: event.message.body }) : '',
    configuration: JSON.stringify(configuration),
  };
}
