// The organization tool as the conversation engine calls it for the Chief of
// Staff. The owner's request is checked before anything runs, and again
// against the saved workspace inside the mutation chain, so a chief replaced
// or a membership changed mid-turn changes nothing.
import { canUseSupervisorTools } from '../../chief/supervisorEligibility';
import type { ConversationContext, ConversationEvent } from '../../engine/types';
import type { LocalChatMessage } from '../../journal/records';
import { sameScope } from '../scope';
import { conversationContext } from '../sendMessage';
import { getLocalWorkspaceSnapshot } from '../sync';
import type { BrivetConfiguration, DerivedWorkspaceSnapshot } from '../types';
import { runOrganizationTool, validateOrganizationToolRequest } from './organizationTool';

/** The messages up to and including the event's own message: later ones cannot authorise it. */
function historyUpTo(history: readonly LocalChatMessage[], messageId: string): LocalChatMessage[] {
  const index = history.findIndex((message) => message.id === messageId);
  return index === -1 ? [...history] : history.slice(0, index + 1);
}

export async function runChiefOrganizationTool(
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  history: LocalChatMessage[],
  request: unknown,
  signal: AbortSignal,
): Promise<Record<string, unknown>> {
  const cut = historyUpTo(history, event.message.id);
  if (!canUseSupervisorTools(context, brivet, event, cut)) {
    throw new Error('Supervisor tools require an owner request to the current Chief of Staff.');
  }
  const checked = validateOrganizationToolRequest(request);
  const authorize = (snapshot: DerivedWorkspaceSnapshot) => {
    if (signal.aborted) throw new Error('Reply stopped.');
    const chief = snapshot.brivets.find((candidate) => candidate.id === brivet.id);
    const conversation = snapshot.conversations.find((candidate) => candidate.id === context.conversation.id);
    const saved = conversation && conversationContext(snapshot, conversation);
    if (
      !chief ||
      !saved ||
      !sameScope(saved.scope, context.scope) ||
      !canUseSupervisorTools(saved, chief, event, cut)
    ) {
      throw new Error('The Chief of Staff appointment, membership or workspace changed.');
    }
  };
  const snapshot = getLocalWorkspaceSnapshot();
  authorize(snapshot);
  return runOrganizationTool(checked, {
    snapshot,
    scope: context.scope,
    chiefId: brivet.id,
    conversationId: context.conversation.id,
    sourceMessageId: event.message.id,
    authorize,
  });
}
