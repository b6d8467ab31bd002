import { Dropdown, DropdownItem, DropdownMenu, DropdownTrigger } from '@heroui/react';
import { LuSettings } from 'react-icons/lu';
import type { Participant } from '../../areas/data/workspace/types';
import { ParticipantAvatar } from '../../areas/data/media/avatar/ParticipantAvatar';

export interface ProfileMenuProps {
  me: Participant | undefined;
  onSettings: () => void;
}

/** The owner's avatar at the foot of the rail, with the way to the settings page. */
export function ProfileMenu({ me, onSettings }: ProfileMenuProps) {
  return (
    <Dropdown placement="right-end">
      <DropdownTrigger>
        <button
          type="button"
          aria-label="Profile menu"
          className="rounded-full outline-none transition-transform focus-visible:ring-2 focus-visible:ring-focus focus-visible:ring-offset-2 focus-visible:ring-offset-chrome active:scale-95"
        >
          <ParticipantAvatar member={me ?? { displayName: '', kind: 'human' }} size="sm" />
        </button>
      </DropdownTrigger>
      <DropdownMenu aria-label="Profile menu" onAction={(key) => key === 'settings' && onSettings()}>
        <DropdownItem key="settings" startContent={<LuSettings aria-hidden className="size-4" />}>
          Settings
        </DropdownItem>
      </DropdownMenu>
    </Dropdown>
  );
}
