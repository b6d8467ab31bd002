// The organization tool as the conversation engine calls it for the Chief of
// Staff. The appointment is checked again inside the mutation chain, so a
// chief replaced mid-turn changes nothing.
import type { ConversationContext, ConversationEvent } from '../../engine/types';
import type { LocalChatMessage } from '../../journal/records';
import { getLocalWorkspaceSnapshot } from '../sync';
import type { BrivetConfiguration, DerivedWorkspaceSnapshot } from '../types';
import { runOrganizationTool, validateOrganizationToolRequest } from './organizationTool';

export async function runChiefOrganizationTool(
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  _history: LocalChatMessage[],
  request: unknown,
  signal: AbortSignal,
): Promise<Record<string, unknown>> {
  const checked = validateOrganizationToolRequest(request);
  const authorize = (snapshot: DerivedWorkspaceSnapshot) => {
    if (signal.aborted) throw new Error('Reply stopped.');
    if (snapshot.workspace.chiefOfStaffId !== brivet.id) {
      throw new Error('Only the appointed Chief of staff can use the organization tools.');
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
