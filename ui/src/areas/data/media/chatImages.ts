// The images of a chat message and local image files named in messages, as
// the message view shows them.
import type { ChatScope, LocalChatImage } from '../journal/records';
import { chatImageUrl } from './mediaClient';

export interface ShownChatImage {
  /** The element id of the image's figure. */
  id: string;
  url: string;
  alt: string;
  caption: string | undefined;
}

/** Stands for one resolution of a message's images; a change of any part starts a new one. */
export function chatImagesKey(
  scope: ChatScope,
  conversationId: string,
  messageId: string,
  images: readonly LocalChatImage[],
): string {
  return JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, conversationId, messageId, images]);
}

/** Every image of the message with its address; fails as a whole when any one is unavailable. */
export async function resolveChatImages(
  scope: ChatScope,
  conversationId: string,
  messageId: string,
  images: readonly LocalChatImage[],
): Promise<ShownChatImage[]> {
  const urls = await Promise.all(images.map((image) => chatImageUrl(scope, conversationId, messageId, image.media)));
  return images.map((image, index) => ({
    id: `message-${messageId}-image-${image.media.id}`,
    url: urls[index]!.url,
    alt: image.alt || 'Chat image',
    caption: image.alt || undefined,
  }));
}

export const CHAT_IMAGE_UNAVAILABLE = 'A saved image is unavailable on this device.';

/** What a local image is called: its alternative text, else its file name. */
export function localImageName(path: string, alt?: string): string {
  if (alt) return alt;
  return (
    path
      .split(/[/\\]/)
      .filter((part) => part !== '')
      .at(-1) ?? 'Attached image'
  );
}

/** Whether an attached file path is an image the message view shows as a thumbnail. */
export function isLocalImagePath(path: string): boolean {
  return /\.(png|jpe?g|webp|gif)$/i.test(path);
}
