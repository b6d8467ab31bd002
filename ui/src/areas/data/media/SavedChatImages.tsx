import { useEffect, useState } from 'react';
import type { ChatScope, LocalChatImage } from '../journal/records';
import { CHAT_IMAGE_UNAVAILABLE, chatImagesKey, resolveChatImages, type ShownChatImage } from './chatImages';

export interface SavedChatImagesProps {
  scope: ChatScope;
  conversationId: string;
  messageId: string;
  images: readonly LocalChatImage[];
}

type Resolution = { key: string; images?: ShownChatImage[]; failed?: boolean };

/** The images saved with a message: all of them, or one line when any is gone. */
export function SavedChatImages({ scope, conversationId, messageId, images }: SavedChatImagesProps) {
  const key = chatImagesKey(scope, conversationId, messageId, images);
  const [resolution, setResolution] = useState<Resolution>({ key: '' });

  useEffect(() => {
    let current = true;
    resolveChatImages(scope, conversationId, messageId, images).then(
      (shown) => current && setResolution({ key, images: shown }),
      () => current && setResolution({ key, failed: true }),
    );
    return () => {
      current = false;
    };
    // The key stands for every input of the resolution.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const settled = resolution.key === key ? resolution : { key };
  if (settled.failed) {
    return <p className="message__image-error text-sm text-default-500">{CHAT_IMAGE_UNAVAILABLE}</p>;
  }
  if (!settled.images) {
    return (
      <div className="flex flex-wrap gap-2">
        {images.map((image) => (
          <p
            key={image.media.id}
            role="status"
            className="message__image-loading rounded-lg bg-default-100 px-3 py-2 text-xs text-default-500"
          >
            Loading saved image…
          </p>
        ))}
      </div>
    );
  }
  return (
    <div className="message__images flex flex-wrap gap-2" aria-label="Saved chat images" role="group">
      {settled.images.map((image) => (
        <figure key={image.id} id={image.id} className="m-0 max-w-xs">
          <img src={image.url} alt={image.alt} loading="lazy" className="max-h-64 rounded-lg border border-divider" />
          {image.caption && <figcaption className="mt-1 text-xs text-default-500">{image.caption}</figcaption>}
        </figure>
      ))}
    </div>
  );
}
