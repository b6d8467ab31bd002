// Stored images through the media commands: each image belongs to an owner
// (a profile, or one chat message), and what comes back is checked before the
// page shows it.
import type { ChatScope, MediaReference } from '../journal/records';
import { isMediaReference } from '../journal/records';
import { invoke, mediaFileUrl } from '../../../native';
import type { MediaPurpose } from '../../../native/nativeRecords';

/** A stored image and the address the window shows it under. */
export interface MediaHandle {
  reference: MediaReference;
  url: string;
}

export function profileOwnerKey(profileKey: string): string {
  return `profile:${profileKey}`;
}

export function chatImageOwnerKey(scope: ChatScope, conversationId: string, messageId: string): string {
  return `chat:${JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, conversationId, messageId])}`;
}

/** The handle of a media command's answer; refuses an answer that does not name a stored image. */
export function parseStoredMedia(result: unknown): MediaHandle {
  if (typeof result === 'object' && result !== null) {
    const { id, mimeType, byteLength, path } = result as Record<string, unknown>;
    const reference = { id, mimeType, byteLength };
    if (isMediaReference(reference) && typeof path === 'string' && path !== '') {
      return { reference, url: mediaFileUrl(path) };
    }
  }
  throw new Error('Media storage returned an invalid response.');
}

function checkedReference(reference: unknown): MediaReference {
  if (!isMediaReference(reference)) throw new Error('Invalid media reference.');
  return reference;
}

export async function saveMedia(ownerKey: string, purpose: MediaPurpose, dataUrl: string): Promise<MediaHandle> {
  return parseStoredMedia(await invoke('media_save', { ownerKey, purpose, dataUrl }));
}

export async function resolveMedia(ownerKey: string, purpose: MediaPurpose, reference: unknown): Promise<MediaHandle> {
  const { id, mimeType, byteLength } = checkedReference(reference);
  return parseStoredMedia(await invoke('media_path', { ownerKey, purpose, id, mimeType, byteLength }));
}

export async function deleteMedia(ownerKey: string, purpose: MediaPurpose, reference: unknown): Promise<void> {
  const { id, mimeType } = checkedReference(reference);
  await invoke('media_delete', { ownerKey, purpose, id, mimeType });
}

export function chatImageUrl(
  scope: ChatScope,
  conversationId: string,
  messageId: string,
  reference: unknown,
): Promise<MediaHandle> {
  return resolveMedia(chatImageOwnerKey(scope, conversationId, messageId), 'chat-image', reference);
}

export function deleteChatImage(
  scope: ChatScope,
  conversationId: string,
  messageId: string,
  reference: unknown,
): Promise<void> {
  return deleteMedia(chatImageOwnerKey(scope, conversationId, messageId), 'chat-image', reference);
}
