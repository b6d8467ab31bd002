// Which actions a turn may offer the model. An action the turn does not
// offer is never described to the model and never accepted from it.
import { canUseSupervisorTools } from '../jobs/supervisorEligibility';
import type { LocalChatMessage } from '../../data/journal/records';
import { canUseProjectTools } from '../projects/projectToolEligibility';
import { isHierarchicalManager } from '../../data/workspace/rules';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { otherAddressees } from '../../data/conversations/addressing';
import { MAX_EVENT_DEPTH } from '../../data/conversations/events';
import { contentionOf } from '../workflow/participation';
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';

export interface TurnAvailability {
  supervisorTools: boolean;
  projectTools: boolean;
  moderation: boolean;
  settings: boolean;
  zeusRequest: boolean;
  cli: boolean;
  agentSetup: boolean;
  directMessages: boolean;
  discussionStart: boolean;
}

/** What the turn has at hand: the dependencies present, and what their owners grant for this event. */
export interface OfferedActions {
  /** The supervisor tools exist; whether this event grants them is decided per turn. */
  supervisorTools: boolean;
  /** The project tools exist; whether this event grants them is decided per turn. */
  projectTools: boolean;
  /** Deletions can be saved, and the Brivet moderates this conversation (not only as a member). */
  moderation: boolean;
  settings: boolean;
  zeusMode: boolean;
  cli: boolean;
  directMessages: boolean;
  /** Discussions can be started and run in this session. */
  discussions: boolean;
}

export interface AvailabilityQuestion {
  context: ConversationContext;
  brivet: BrivetConfiguration;
  event: ConversationEvent;
  discussionDelivery: boolean;
  /** Addressed directly, by "@here", or as the follow-up of a recent "@here". */
  addressed: boolean;
  offered: OfferedActions;
  /** The visible history up to and including the event's message. */
  historyUpToEvent: readonly LocalChatMessage[];
  /** A discussion is open or running in the session. */
  discussionOpen: boolean;
}

export const NOTHING_AVAILABLE: TurnAvailability = {
  supervisorTools: false,
  projectTools: false,
  moderation: false,
  settings: false,
  zeusRequest: false,
  cli: false,
  agentSetup: false,
  directMessages: false,
  discussionStart: false,
};

export function isInZeusMode(context: ConversationContext, brivetId: string): boolean {
  return context.workspace.zeusModeBrivetIds?.includes(brivetId) ?? false;
}

export function turnAvailability(question: AvailabilityQuestion): TurnAvailability {
  const { context, brivet, event, addressed, offered } = question;
  if (question.discussionDelivery) return NOTHING_AVAILABLE;
  const { message } = event;
  const { userId } = context.scope;
  const userMessage = message.role === 'user';
  const fromTheUser = userMessage && message.senderId === userId;
  const topLevel = event.depth === 0;
  const managedByUser = isHierarchicalManager(context.orgChart, userId, brivet.id);
  const cli = offered.cli && addressed && fromTheUser && topLevel;
  const supervisorTools =
    offered.supervisorTools && canUseSupervisorTools(context, brivet, event, question.historyUpToEvent);
  const remainingHops = context.agentDelivery?.remaining ?? MAX_EVENT_DEPTH;
  return {
    supervisorTools,
    projectTools: offered.projectTools && canUseProjectTools(context, brivet, event, question.historyUpToEvent),
    moderation:
      offered.moderation &&
      otherAddressees(event, brivet, context.brivets).length === 0 &&
      topLevel &&
      event.type === 'channel.message.created' &&
      fromTheUser,
    settings:
      offered.settings &&
      addressed &&
      userMessage &&
      (event.type === 'dm.message.created' || topLevel) &&
      isHierarchicalManager(context.orgChart, message.senderId, brivet.id),
    zeusRequest:
      offered.zeusMode && addressed && fromTheUser && topLevel && !isInZeusMode(context, brivet.id) && managedByUser,
    cli,
    agentSetup: cli && supervisorTools,
    directMessages: offered.directMessages && context.orgChart.length > 0 && event.depth < 3 && remainingHops > 0,
    discussionStart:
      offered.discussions &&
      !question.discussionOpen &&
      event.type === 'channel.message.created' &&
      (contentionOf(brivet) > 0 || (addressed && topLevel && userMessage)),
  };
}
