import { Avatar } from '@heroui/react';
import type { BrivetConfiguration, Participant } from '../../workspace/types';
import { avatarInitial } from './avatarInitial';

export interface ParticipantAvatarProps {
  member: Pick<Participant | BrivetConfiguration, 'displayName' | 'kind'>;
  size?: 'sm' | 'md' | 'lg';
  className?: string;
  /** The profile's avatar image, when it has one. */
  src?: string;
}

/** A person's or Brivet's avatar: Brivets in the brand's colour, people in a neutral one. */
export function ParticipantAvatar({ member, size = 'sm', className, src }: ParticipantAvatarProps) {
  const initial = avatarInitial(member.displayName);
  return (
    <Avatar
      aria-hidden
      size={size}
      radius={member.kind === 'brivet' ? 'md' : 'full'}
      name={initial}
      src={src}
      getInitials={() => initial}
      color={member.kind === 'brivet' ? 'primary' : 'default'}
      className={`shrink-0 font-semibold ${className ?? ''}`}
    />
  );
}
