import { useState } from 'react';
import { LuImage } from 'react-icons/lu';

export interface RemoteImageProps {
  src: string;
  alt: string;
}

/**
 * An image on another host. It is fetched only after the person asks for it:
 * an address written by a model could otherwise carry conversation text to
 * any server the moment the message is shown.
 */
export function RemoteImage({ src, alt }: RemoteImageProps) {
  const [loaded, setLoaded] = useState(false);
  if (loaded) {
    return <img src={src} alt={alt} loading="lazy" referrerPolicy="no-referrer" className="chat-local-thumbnail" />;
  }
  const host = new URL(src).host;
  return (
    <button
      type="button"
      onClick={(event) => {
        // The image sits inside its link: loading it must not open the address.
        event.preventDefault();
        event.stopPropagation();
        setLoaded(true);
      }}
      title={src}
      className="inline-flex items-center gap-2 rounded-medium border border-dashed border-default-300 bg-default-50 px-3 py-2 text-left text-xs text-default-600 outline-none hover:bg-default-100 focus-visible:ring-2 focus-visible:ring-focus"
    >
      <LuImage aria-hidden className="size-4 shrink-0" />
      <span>
        <span className="font-medium text-foreground">{alt}</span>
        <span className="block">Load image from {host}</span>
      </span>
    </button>
  );
}
