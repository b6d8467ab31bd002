import { useEffect, useState } from 'react';
import { localImageName } from '../../media/chatImages';
import { invoke } from '../../native';

type Preview = { path: string; url?: string; failed?: boolean };

export interface LocalImageThumbnailProps {
  path: string;
  alt?: string;
}

/** A local image file, read through the window host. */
export function LocalImageThumbnail({ path, alt }: LocalImageThumbnailProps) {
  const [preview, setPreview] = useState<Preview>({ path });
  const name = localImageName(path, alt);

  useEffect(() => {
    let current = true;
    invoke('local_image_preview', { path }).then(
      (url) => current && setPreview({ path, url }),
      () => current && setPreview({ path, failed: true }),
    );
    // A result for an earlier path is ignored once the path changed.
    return () => {
      current = false;
    };
  }, [path]);

  const shown = preview.path === path ? preview : { path };
  if (shown.url) {
    return <img src={shown.url} alt={name} title={path} loading="lazy" className="chat-local-thumbnail" />;
  }
  return (
    <span role="status" className="inline-block rounded-medium bg-default-100 px-2 py-1 text-xs text-default-500">
      {shown.failed ? `Image unavailable: ${name}` : `Loading image: ${name}`}
    </span>
  );
}
