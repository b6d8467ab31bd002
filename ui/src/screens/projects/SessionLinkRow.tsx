import { useState } from 'react';
import { copyText } from '../../kit/clipboard';
import type { SessionLink } from '../../native/projectRecords';
import { errorMessage } from '../../kit/errorMessage';
import { openExternalLink, safeHttpUrl } from '../../kit/externalLinks';
import { copyTextOf, linkDetail } from '../../areas/behaviour/projects/projectLabels';
import { LINK_ICON, TRASH_ICON } from './rowIcons';
import { RowButton } from './RowButton';
import { SpriteIcon } from './IconSprite';

export interface SessionLinkRowProps {
  link: SessionLink;
  busy: boolean;
  onReveal: () => void;
  onRemove: () => void;
}

/** One session link: open, show its file, copy, remove. Its icons come from `SessionLinkIcons`. */
export function SessionLinkRow({ link, busy, onReveal, onRemove }: SessionLinkRowProps) {
  const [status, setStatus] = useState('');
  const id = `project-link-${link.id}`;
  const openable = link.source.kind === 'url' ? safeHttpUrl(link.source.url) : undefined;

  const open = async (url: string) => {
    try {
      await openExternalLink(url);
      setStatus('');
    } catch (error) {
      setStatus(errorMessage(error));
    }
  };
  const copy = async () => {
    try {
      await copyText(copyTextOf(link));
      setStatus('Copied.');
    } catch (error) {
      setStatus(errorMessage(error));
    }
  };

  return (
    <li id={id} className="flex items-start gap-3 px-3 py-2">
      <SpriteIcon id={LINK_ICON} className="mt-1 size-4 shrink-0 text-default-500" />
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium text-foreground">{link.title}</p>
        <p className="truncate text-xs text-default-500">{linkDetail(link)}</p>
        {status !== '' && (
          <p role="status" className="text-xs text-default-600">
            {status}
          </p>
        )}
      </div>
      <div className="flex shrink-0 flex-wrap justify-end gap-1">
        {openable && (
          <RowButton id={`${id}-open`} look="flat" onPress={() => void open(openable)}>
            Open
          </RowButton>
        )}
        {link.source.kind === 'session' && (
          <RowButton id={`${id}-reveal`} look="flat" disabled={busy} onPress={onReveal}>
            Show file
          </RowButton>
        )}
        <RowButton id={`${id}-copy`} look="flat" onPress={() => void copy()}>
          {link.source.kind === 'url' ? 'Copy link' : 'Copy resume command'}
        </RowButton>
        <RowButton
          id={`${id}-remove`}
          look="icon"
          label={`Remove ${link.title} link`}
          disabled={busy}
          onPress={onRemove}
        >
          <SpriteIcon id={TRASH_ICON} className="size-4" />
        </RowButton>
      </div>
    </li>
  );
}
