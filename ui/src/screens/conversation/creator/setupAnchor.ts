// Which chief message the setup actions ("Skip", "Use Brivet Creator from
// here") hang under: the open setup question, or in a creator thread the
// chief's latest complete message, until the owner replies or the thread
// has created its Brivet.
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import type { ActiveSetupCard } from './activeSetupCard';
import { creatorThreadBrivet, isCompleteMessageOf, isCreatorThread } from './creatorThread';

export function setupAnchor(
  conversation: Conversation,
  messages: readonly LocalChatMessage[],
  snapshot: Pick<DerivedWorkspaceSnapshot, 'brivets' | 'me' | 'workspace'>,
  card: ActiveSetupCard | undefined,
): LocalChatMessage | undefined {
  const chiefId = snapshot.workspace.chiefOfStaffId;
  const ownerId = snapshot.me.id;
  if (chiefId === undefined || creatorThreadBrivet(snapshot, messages, conversation.id)) return undefined;
  if (card) return card.question.widget.kind === 'avatar' ? undefined : card.message;
  if (!isCreatorThread(conversation, messages, chiefId, ownerId)) return undefined;
  const index = messages.findLastIndex((message) => isCompleteMessageOf(message, chiefId));
  if (index === -1) return undefined;
  const answered = messages
    .slice(index + 1)
    .some((later) => later.senderId === ownerId && later.role === 'user' && later.deleted !== true);
  return answered ? undefined : messages[index];
}
