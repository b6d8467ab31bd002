import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownTrigger } from '@heroui/react';
import { useState } from 'react';
import { LuEllipsis, LuTrash2 } from 'react-icons/lu';
import { canManageChannel } from '../../../workspace/rules';
import type { Conversation } from '../../../workspace/types';
import { useShell } from '../../ShellContext';
import { DeleteChannelDialog } from './DeleteChannelDialog';

export interface ConversationMenuProps {
  conversation: Conversation;
  userId: string;
}

/** What can be done to the conversation as a whole; shown only when something can. */
export function ConversationMenu({ conversation, userId }: ConversationMenuProps) {
  const shell = useShell();
  const [confirming, setConfirming] = useState(false);
  if (!canManageChannel(conversation, userId)) return null;
  return (
    <>
      <Dropdown placement="bottom-end">
        <DropdownTrigger>
          <Button isIconOnly size="sm" variant="light" aria-label="Conversation menu">
            <LuEllipsis aria-hidden className="size-4" />
          </Button>
        </DropdownTrigger>
        <DropdownMenu aria-label="Conversation menu" onAction={(key) => key === 'delete' && setConfirming(true)}>
          <DropdownItem
            key="delete"
            color="danger"
            className="text-danger"
            startContent={<LuTrash2 aria-hidden className="size-4" />}
          >
            Delete channel
          </DropdownItem>
        </DropdownMenu>
      </Dropdown>
      <DeleteChannelDialog
        channelName={conversation.name}
        isOpen={confirming}
        onClose={() => setConfirming(false)}
        onConfirm={() => shell.deleteChannel(conversation.id)}
      />
    </>
  );
}
