import { useMemo } from 'react';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import type { Conversation } from '../../areas/data/workspace/types';
import { detailPageLinks, detailPageReference } from './detailPageReference';
import { conversationReferences, referencesKey, type ProjectSummary } from './references';
import type { ShownWorkspace } from './viewModel';

/**
 * The names a message's text may link (members, channels, projects), and for
 * the messages after a Brivet was created here, its detail page too.
 */
export function useMessageReferences(
  snapshot: ShownWorkspace,
  conversation: Conversation,
  projects: readonly ProjectSummary[],
  messages: readonly LocalChatMessage[],
) {
  const referenceSource = referencesKey(snapshot, conversation, projects);
  const references = useMemo(
    () => conversationReferences(snapshot, conversation, projects),
    // Rebuilt only when what they are made of changes; see referencesKey.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [referenceSource],
  );
  const detailLinks = useMemo(
    () => detailPageLinks(snapshot, messages, conversation),
    [snapshot, messages, conversation],
  );
  const { brivetId: createdId, displayName: createdName } = detailLinks ?? {};
  const detailReferences = useMemo(
    () =>
      createdId === undefined || createdName === undefined
        ? undefined
        : {
            avatarQuestion: [...references, detailPageReference(createdId, 'Brivet detail page')],
            later: [...references, detailPageReference(createdId, createdName)],
          },
    [references, createdId, createdName],
  );
  const referencesOf = (message: LocalChatMessage) => {
    if (!detailLinks || !detailReferences) return references;
    if (message.id === detailLinks.avatarQuestionId) return detailReferences.avatarQuestion;
    return detailLinks.laterIds.has(message.id) ? detailReferences.later : references;
  };
  return { references, referencesOf };
}
