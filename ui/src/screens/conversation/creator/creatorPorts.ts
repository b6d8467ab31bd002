// What the creator's hand-off and the form reach outside the interface: the
// synced workspace, the conversation journal, the model catalogs and the
// chief's model route, and the configuration save.
import { getModelFrameSnapshot, getSoulCatalogSnapshot } from '../../../areas/data/catalog';
import { saveAgentConfiguration } from '../../../areas/behaviour/brivet/configurationSaves';
import { DEFAULT_SESSION_DEPENDENCIES } from '../../../areas/behaviour/engine/defaultDependencies';
import type { BrivetChatSession } from '../../../areas/behaviour/engine/session';
import { readChatJournal } from '../../../areas/data/journal/journalClient';
import { loadProjectList } from '../../../areas/behaviour/projects/projectList';
import type { LocalChatMessage } from '../../../areas/data/journal/records';
import { chatScope } from '../../../areas/data/workspace/scope';
import { getWorkspaceSnapshot } from '../../../areas/data/workspace/sync';
import { conversationContext } from '../../../areas/data/conversations/conversationContext';
import type { BrivetConfiguration, Conversation } from '../../../areas/data/workspace/types';
import type { CollectionPorts } from './collectCreatorDetails';
import { createdElsewhereRefusal, creatorRequestId } from './creatorForm';
import { createdButFailed } from './creatorHandOff';

export const DEFAULT_COLLECTION_PORTS: CollectionPorts = {
  snapshot: getWorkspaceSnapshot,
  journal: readChatJournal,
  projects: loadProjectList,
  catalogModelIds: () => {
    const catalog = getSoulCatalogSnapshot();
    return Promise.resolve(
      [...getModelFrameSnapshot().models, ...catalog.hosted, ...catalog.featherless.models, ...catalog.locals].map(
        (model) => model.id,
      ),
    );
  },
  route: (model) => DEFAULT_SESSION_DEPENDENCIES.route!(model),
  stream: (request) => DEFAULT_SESSION_DEPENDENCIES.stream!(request),
  newId: () => crypto.randomUUID(),
};

export interface CreatorSubmission {
  conversation: Conversation;
  messages: readonly LocalChatMessage[];
  configuration: Record<string, unknown>;
  session: Pick<BrivetChatSession, 'recordBrivetSetupCreated'>;
}

/**
 * Creates the Brivet as the owner, then has the thread's session record the
 * creation so the Chief of Staff offers an avatar. A retry after a partial
 * failure replays the same request instead of creating a second Brivet.
 */
export async function submitCreatorForm(submission: CreatorSubmission): Promise<BrivetConfiguration> {
  const { conversation } = submission;
  const before = await getWorkspaceSnapshot();
  const journal = await readChatJournal(chatScope(before), conversation.id);
  const refusal = createdElsewhereRefusal(before, [...submission.messages, ...journal], conversation.id);
  if (refusal) throw new Error(refusal);
  const scope = chatScope(before);
  const result = await saveAgentConfiguration(submission.configuration, {
    requestId: creatorRequestId(conversation.id),
    actorId: scope.userId,
    scope,
    prepareModels: true,
  });
  try {
    // Reading the workspace again also refreshes the window's copy.
    const after = await getWorkspaceSnapshot();
    const thread = after.conversations.find((candidate) => candidate.id === conversation.id) ?? conversation;
    await submission.session.recordBrivetSetupCreated(
      conversationContext(after, thread),
      result.brivet,
      result.modelSetup,
    );
  } catch (error) {
    throw createdButFailed(result.brivet, error);
  }
  return result.brivet;
}
