import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownTrigger } from '@heroui/react';
import { useState } from 'react';
import { LuCopy, LuEllipsis, LuFolderOpen, LuHouse, LuTrash2 } from 'react-icons/lu';
import { copyText } from '../../../kit/clipboard';
import { DeleteChannelDialog } from './DeleteChannelDialog';
import { referenceSubject } from './referenceMenu';

export interface ConversationReferenceMenuProps {
  conversationId: string;
  messageId?: string;
  /** A menu of actions; otherwise one button that copies the id. */
  menu?: boolean;
  canDelete?: boolean;
  /** Deletes the channel; rejects with the sentence to show in the dialog. */
  onDelete?: () => Promise<void>;
  /** Offered for channels in the desktop app: the channel's folder, choosing one and going back to the home folder. */
  folder?: { current: string | undefined; choose: () => void; useHome: () => void };
}

type CopyStatus = 'Copied' | 'Could not copy';

/** The conversation's (or a message's) id to copy, and, for a channel its owner manages, deleting it. */
export function ConversationReferenceMenu(props: ConversationReferenceMenuProps) {
  const { conversationId, messageId, menu = false, canDelete = false, onDelete, folder } = props;
  const { subject, copied, id } = referenceSubject(conversationId, messageId);
  const [lastCopy, setCopy] = useState<{ text: string; status: CopyStatus }>();
  const [deleting, setDeleting] = useState(false);

  // The status speaks only for the text it was copied from.
  const status = lastCopy?.text === copied ? lastCopy.status : undefined;
  const copy = () => {
    copyText(copied).then(
      () => setCopy({ text: copied, status: 'Copied' }),
      () => setCopy({ text: copied, status: 'Could not copy' }),
    );
  };

  const statusLine = (
    <span role="status" className="text-xs text-default-500 empty:hidden">
      {status}
    </span>
  );
  if (!menu) {
    return (
      <span className="flex items-center gap-2">
        <Button size="sm" variant="light" title={`${subject}: ${copied}`} onPress={copy} className="font-mono">
          ID: {id}
        </Button>
        {statusLine}
      </span>
    );
  }
  return (
    <span className="flex shrink-0 items-center gap-2">
      {statusLine}
      <Dropdown placement="bottom-end">
        <DropdownTrigger>
          <Button isIconOnly size="sm" variant="light" aria-label={`${subject} actions`}>
            <LuEllipsis aria-hidden className="size-4" />
          </Button>
        </DropdownTrigger>
        <DropdownMenu
          aria-label={`${subject} actions`}
          onAction={(key) => {
            if (key === 'copy') copy();
            else if (key === 'delete') setDeleting(true);
            else if (key === 'choose-folder') folder?.choose();
            else if (key === 'home-folder') folder?.useHome();
          }}
        >
          <DropdownItem
            key="copy"
            description={id}
            startContent={<LuCopy aria-hidden className="size-4" />}
            classNames={{ description: 'font-mono' }}
          >
            {`Copy ${subject.toLowerCase()}`}
          </DropdownItem>
          {folder ? (
            <DropdownItem
              key="choose-folder"
              description={folder.current}
              startContent={<LuFolderOpen aria-hidden className="size-4" />}
              classNames={{ description: 'font-mono' }}
            >
              Choose channel folder
            </DropdownItem>
          ) : null}
          {folder?.current !== undefined ? (
            <DropdownItem key="home-folder" startContent={<LuHouse aria-hidden className="size-4" />}>
              Use home folder
            </DropdownItem>
          ) : null}
          {canDelete && onDelete ? (
            <DropdownItem
              key="delete"
              color="danger"
              className="text-danger"
              startContent={<LuTrash2 aria-hidden className="size-4" />}
            >
              Delete channel
            </DropdownItem>
          ) : null}
        </DropdownMenu>
      </Dropdown>
      {onDelete && <DeleteChannelDialog isOpen={deleting} onClose={() => setDeleting(false)} onConfirm={onDelete} />}
    </span>
  );
}
