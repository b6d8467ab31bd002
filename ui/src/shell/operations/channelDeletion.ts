// Deleting a channel the owner manages: its messages are marked deleted in
// the journal first (one batch), their images removed, its composer draft
// dropped, and only then the channel itself.
import type { ChatScope, LocalChatMessage, MediaReference } from '../../areas/data/journal/records';
import { writeStoredJson } from '../../kit/storage';
import { canManageChannel } from '../../areas/data/workspace/rules';
import { chatScope } from '../../areas/data/workspace/scope';
import type { DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';

export const NOT_CHANNEL_MANAGER = 'Only channel owners and admins can delete this channel.';
export const REPLY_STILL_WORKING = 'Stop the active reply before deleting this channel.';

export interface ChannelDeletionPorts {
  readJournal: (scope: ChatScope, conversationId: string) => Promise<LocalChatMessage[]>;
  saveDeletions: (scope: ChatScope, messages: LocalChatMessage[]) => Promise<void>;
  /** Absent while stored images cannot be removed from here. */
  deleteImage?: (scope: ChatScope, conversationId: string, messageId: string, media: MediaReference) => Promise<void>;
  deleteChannel: (conversationId: string) => Promise<void>;
}

/** The key of a conversation's composer draft. */
export function chatDraftKey(scope: ChatScope, conversationId: string): string {
  return `brivet.chat-draft.v1:${JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, conversationId])}`;
}

function deletedCopy(message: LocalChatMessage, actorId: string, requestId: string): LocalChatMessage {
  const { error: _error, images: _images, ...kept } = message;
  return { ...kept, body: '', deleted: true, deletion: { actorId, requestId } };
}

/** Deletes the channel and what it holds; fails with the sentence to show, before anything is written. */
export async function deleteChannelWithHistory(
  snapshot: DerivedWorkspaceSnapshot,
  conversationId: string,
  ports: ChannelDeletionPorts,
): Promise<void> {
  const channel = snapshot.conversations.find((conversation) => conversation.id === conversationId);
  if (!channel || !canManageChannel(channel, snapshot.me.id)) throw new Error(NOT_CHANNEL_MANAGER);
  const scope = chatScope(snapshot);
  const remaining = (await ports.readJournal(scope, conversationId)).filter((message) => message.deleted !== true);
  if (remaining.some((message) => message.status === 'working')) throw new Error(REPLY_STILL_WORKING);
  if (remaining.length > 0) {
    const requestId = crypto.randomUUID();
    await ports.saveDeletions(
      scope,
      remaining.map((message) => deletedCopy(message, scope.userId, requestId)),
    );
    const { deleteImage } = ports;
    if (deleteImage) {
      // An image that cannot be removed stays on disk unreferenced; the deletion itself has happened.
      await Promise.allSettled(
        remaining.flatMap((message) =>
          (message.images ?? []).map((image) => deleteImage(scope, conversationId, message.id, image.media)),
        ),
      );
    }
  }
  writeStoredJson(chatDraftKey(scope, conversationId), undefined);
  await ports.deleteChannel(conversationId);
}
