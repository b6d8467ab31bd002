import { useEffect, useState } from 'react';
import { localImageName } from './chatImages';
import { localImagePreview } from './localImagePreview';

export interface LocalImageThumbnailProps {
  path: string;
  alt?: string;
}

type Preview = { path: string; url?: string; failed?: boolean };

/** A thumbnail of a local image file a message names. */
export function LocalImageThumbnail({ path, alt }: LocalImageThumbnailProps) {
  const [preview, setPreview] = useState<Preview>({ path: '' });
  useEffect(() => {
    // A result for an earlier path is ignored once the path changed.
    let current = true;
    localImagePreview(path).then(
      (url) => current && setPreview({ path, url }),
      () => current && setPreview({ path, failed: true }),
    );
    return () => {
      current = false;
    };
  }, [path]);

  const name = localImageName(path, alt);
  const shown = preview.path === path ? preview : { path };
  if (shown.url) {
    return (
      <img
        className="chat-local-thumbnail max-h-48 max-w-xs rounded-lg border border-divider"
        src={shown.url}
        loading="lazy"
        title={path}
        alt={name}
      />
    );
  }
  return (
    <span role="status" title={path} className="text-xs text-default-500">
      {shown.failed ? 'Image unavailable: ' : 'Loading image: '}
      {name}
    </span>
  );
}
