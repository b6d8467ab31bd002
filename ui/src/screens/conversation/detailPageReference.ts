// In a creator thread that has created its Brivet, the chief's avatar
// question and what follows it link to the Brivet's detail page.
import { avatarQuestionIndex, creatorThreadBrivet } from './creator/creatorThread';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';
import type { Reference } from '../../areas/data/messages/mentionPattern';

export interface DetailPageLinks {
  /** The avatar question, where "Brivet detail page" is the link. */
  avatarQuestionId: string;
  /** Messages after it, where the Brivet's name is. */
  laterIds: ReadonlySet<string>;
  brivetId: string;
  displayName: string;
}

export function detailPageLinks(
  snapshot: Pick<DerivedWorkspaceSnapshot, 'me' | 'brivets' | 'workspace'>,
  messages: readonly LocalChatMessage[],
  conversation: Conversation,
): DetailPageLinks | undefined {
  const brivet = creatorThreadBrivet(snapshot, messages, conversation.id);
  const index = avatarQuestionIndex(snapshot, messages, conversation.id, brivet);
  if (!brivet || index === -1) return undefined;
  return {
    avatarQuestionId: messages[index]!.id,
    laterIds: new Set(messages.slice(index + 1).map((message) => message.id)),
    brivetId: brivet.id,
    displayName: brivet.displayName,
  };
}

/** A plain-text link to the Brivet's detail page under `label`. */
export function detailPageReference(brivetId: string, label: string): Reference {
  return {
    label,
    href: `#/brivets/${encodeURIComponent(brivetId)}`,
    action: 'Open Brivet detail page',
    matchText: true,
  };
}
