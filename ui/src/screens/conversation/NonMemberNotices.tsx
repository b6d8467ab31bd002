import { Button } from '@heroui/react';
import { memo, useMemo } from 'react';
import { LuUserPlus } from 'react-icons/lu';
import { mentionedNonMembers } from '../../areas/data/workspace/mentions';
import type { BrivetConfiguration, Conversation, Participant } from '../../areas/data/workspace/types';

/** What a channel needs to tell who a text mentions without reaching, and to invite them. */
export interface ChannelInvites {
  channel: Conversation;
  people: readonly (Participant | BrivetConfiguration)[];
  canInvite: boolean;
  /** The participant being invited right now, if any. */
  inviting: string | undefined;
  invite: (participantId: string) => void;
}

export interface NonMemberNoticesProps {
  invites: ChannelInvites | undefined;
  text: string;
  className?: string;
}

/** One line for every person the text mentions who is not in the channel, with a way to invite them. */
export const NonMemberNotices = memo(function NonMemberNotices({ invites, text, className }: NonMemberNoticesProps) {
  const absent = useMemo(
    () => (invites ? mentionedNonMembers(invites.channel, invites.people, text) : []),
    [invites, text],
  );
  if (!invites || absent.length === 0) return null;
  return (
    <ul className={`flex flex-col gap-1 ${className ?? ''}`}>
      {absent.map((person) => (
        <li
          key={person.id}
          role="note"
          className="flex flex-wrap items-center gap-x-2 gap-y-1 rounded-medium bg-warning-50 px-3 py-1.5 text-sm text-warning-700"
        >
          <span>{person.displayName} is not a member here. They won’t receive this message or channel context.</span>
          {invites.canInvite ? (
            <Button
              size="sm"
              variant="flat"
              color="warning"
              startContent={
                invites.inviting === person.id ? undefined : <LuUserPlus aria-hidden className="size-3.5" />
              }
              isLoading={invites.inviting === person.id}
              isDisabled={invites.inviting !== undefined}
              onPress={() => invites.invite(person.id)}
            >
              {invites.inviting === person.id ? 'Inviting…' : 'Invite to channel'}
            </Button>
          ) : (
            <span className="text-warning-600">Ask a channel owner or admin to invite them.</span>
          )}
        </li>
      ))}
    </ul>
  );
});
