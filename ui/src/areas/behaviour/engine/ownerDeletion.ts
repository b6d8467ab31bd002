// Deleting messages the owner chose: checked against a fresh journal and
// workspace, written as one deletion batch, then their traces and images go.
import type { ChatScope, LocalChatMessage } from '../../data/journal/records';
import type { SessionDependencies } from './dependencies';
import { canModerate } from './moderation';
import type { ConversationContext } from '../../data/conversations/types';

export const MAX_DELETION_IDS = 100;

export interface DeletionHost {
  scope: ChatScope;
  dependencies: SessionDependencies;
  /** Reads the journal afresh, deleted messages included. */
  readJournal: () => Promise<LocalChatMessage[]>;
  removeFromView: (ids: readonly string[]) => void;
  setError: (sentence: string) => void;
}

function checkIds(ids: readonly string[]): void {
  const valid =
    ids.length >= 1 &&
    ids.length <= MAX_DELETION_IDS &&
    new Set(ids).size === ids.length &&
    ids.every((id) => typeof id === 'string' && id !== '' && id === id.trim() && [...id].length <= 256);
  if (!valid) throw new Error('Invalid message selection.');
}

/** Deletes the given messages for the owner; resolves with the ids that are gone. */
export async function applyOwnerDeletion(
  host: DeletionHost,
  context: ConversationContext,
  ids: readonly string[],
  requestId: string,
): Promise<string[]> {
  const { saveDeletions } = host.dependencies;
  if (!saveDeletions) throw new Error('Message moderation is unavailable.');
  const actorId = context.scope.userId;
  const journal = await host.readJournal();
  const fresh = host.dependencies.refreshModeration
    ? await host.dependencies.refreshModeration(host.scope, context.conversation.id)
    : { workspace: context.workspace, conversation: context.conversation };
  const moderates = canModerate(fresh.workspace, fresh.conversation, actorId, true);
  if (!moderates && !fresh.conversation.participantIds.includes(actorId)) {
    throw new Error('You do not have permission to moderate this conversation.');
  }

  // A replayed request (the same id again) answers with what it deleted then and writes nothing.
  const replayed = journal.filter((message) => message.deletion?.requestId === requestId);
  if (replayed.length > 0) {
    const sameSelection =
      replayed.length === ids.length &&
      replayed.every((message) => ids.includes(message.id) && message.deletion?.actorId === actorId);
    if (!sameSelection) throw new Error('This request ID was already used for another deletion.');
    host.removeFromView(ids);
    return [...ids];
  }

  checkIds(ids);
  const byId = new Map(journal.map((message) => [message.id, message]));
  const selected = ids.map((id) => byId.get(id));
  for (const message of selected) {
    if (!message || message.status === 'working') throw new Error('A selected message changed before deletion.');
    if (!moderates && message.senderId !== actorId) {
      throw new Error('Only moderators can delete other members’ messages.');
    }
  }
  const present = selected.filter((message): message is LocalChatMessage => message?.deleted !== true);
  if (present.length > 0 && present.length < selected.length) {
    throw new Error('Some selected messages were already deleted. Refresh the message list.');
  }
  await writeDeletions(host, context, actorId, requestId, ids, present);
  return [...ids];
}

/**
 * Writes the present messages as one deletion batch, takes the ids off the
 * screen, then removes their traces and images; those never undo the deletion.
 */
export async function writeDeletions(
  host: DeletionHost,
  context: ConversationContext,
  actorId: string,
  requestId: string,
  ids: readonly string[],
  present: readonly LocalChatMessage[],
): Promise<void> {
  if (present.length > 0) {
    await host.dependencies.saveDeletions!(
      host.scope,
      present.map(({ error: _error, ...message }) => ({
        ...message,
        body: '',
        deleted: true,
        deletion: { actorId, requestId },
      })),
    );
  }
  host.removeFromView(ids);

  try {
    await host.dependencies.deleteTraces?.(host.scope, context.conversation.id, [...ids]);
  } catch {
    host.setError('Messages were deleted, but their saved request traces could not be removed.');
  }
  for (const message of present) {
    for (const image of message.images ?? []) {
      void host.dependencies
        .deleteImage?.(host.scope, context.conversation.id, message.id, image.media)
        .catch(() => undefined);
    }
  }
}
