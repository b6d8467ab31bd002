// The event instructions of a turn: the event as data, how the Brivet is
// invited to it, and the rules of replying and of message chains.
import type { LocalChatMessage } from '../../data/journal/records';
import { mentionsHere } from '../../data/workspace/mentions';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { isAddressedTo } from '../../data/conversations/addressing';
import type { BehaviorNode } from './dependencies';
import {
  BEHAVIOR_EVENT_OPENING,
  BEHAVIOR_NODES_LABEL,
  BEHAVIOR_REPLY_RULES,
  BROADCAST_LABEL,
  BROADCAST_TOOL_RULE,
  CHAIN_RULE,
  EVALUATION_PARTICIPATION,
  EVENT_DATA_LABEL,
  INVITED_PARTICIPATION,
  ROLE_DIRECT,
  ROLE_FOLLOW_UP,
  ROLE_HERE,
  ROLE_INVITED,
  ROLE_UNADDRESSED,
  WOKE_EVENT_OPENING,
  WOKE_REPLY_RULES,
  followUpWindowParticipation,
} from './eventInstructionTexts';
import { extroversionOf } from '../workflow/participation';
import type { ConversationEvent } from '../../data/conversations/types';

function eventData(event: ConversationEvent): string {
  const { conversation, message } = event;
  return JSON.stringify({
    id: event.id,
    type: event.type,
    chainId: event.chainId,
    depth: event.depth,
    conversation: {
      id: conversation.id,
      name: conversation.name,
      kind: conversation.kind,
      description: conversation.description,
    },
    senderId: message.senderId,
    message: { id: message.id, body: message.body, createdAt: message.createdAt },
  });
}

function rolePhrase(
  event: ConversationEvent,
  brivet: BrivetConfiguration,
  invited: boolean,
  anchor?: LocalChatMessage,
) {
  if (anchor) return ROLE_FOLLOW_UP;
  if (invited && isAddressedTo(event, brivet)) return ROLE_DIRECT;
  if (invited && mentionsHere(event.message.body)) return ROLE_HERE;
  if (invited) return ROLE_INVITED;
  return ROLE_UNADDRESSED;
}

function broadcastLine(anchor: LocalChatMessage | undefined): string {
  if (!anchor) return '';
  return `${BROADCAST_LABEL}${JSON.stringify({ senderId: anchor.senderId, body: anchor.body })}\n`;
}

function participationSentence(brivet: BrivetConfiguration, invited: boolean, followUpWindow: boolean): string {
  if (invited) return INVITED_PARTICIPATION;
  if (followUpWindow) return followUpWindowParticipation(extroversionOf(brivet));
  return EVALUATION_PARTICIPATION;
}

/**
 * How the Brivet should treat this event. "Invited" means addressed, or
 * given supervisor or project tools for it.
 */
export function buildEventInstructions(
  event: ConversationEvent,
  brivet: BrivetConfiguration,
  invited: boolean,
  extroversion: number,
  followUpWindow: boolean,
  anchor?: LocalChatMessage,
  behaviorNodes: readonly BehaviorNode[] = [],
): string {
  const role = rolePhrase(event, brivet, invited, anchor);
  const data = EVENT_DATA_LABEL + eventData(event);
  if (brivet.woke === true) {
    return `${WOKE_EVENT_OPENING}\n${data}\nYou are ${role}.\n${broadcastLine(anchor)}${WOKE_REPLY_RULES}\n${CHAIN_RULE}`;
  }
  const toolRule = invited && !isAddressedTo(event, brivet) ? `${BROADCAST_TOOL_RULE}\n` : '';
  const nodes = behaviorNodes.map(({ id, kind, text, tool }) => ({ id, kind, text, tool }));
  return (
    `${BEHAVIOR_EVENT_OPENING}\n${data}\n` +
    `You are ${role}. Extroversion for this event is ${extroversion}/100. ${participationSentence(brivet, invited, followUpWindow)}\n` +
    `${broadcastLine(anchor)}${toolRule}${BEHAVIOR_REPLY_RULES}\n` +
    `${BEHAVIOR_NODES_LABEL}${JSON.stringify(nodes)}\n${CHAIN_RULE}`
  );
}
