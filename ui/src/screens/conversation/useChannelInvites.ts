import { useCallback, useMemo, useRef, useState } from 'react';
import { inviteToChannel } from '../../areas/data/workspace/channels';
import { canManageChannel } from '../../areas/data/workspace/rules';
import type { Conversation } from '../../areas/data/workspace/types';
import { errorMessage } from '../../kit/errorMessage';
import type { ChannelInvites } from './NonMemberNotices';
import type { ShownWorkspace } from './viewModel';

/** Inviting a person named in a channel but not in it: one invitation at a time. */
export function useChannelInvites(
  conversation: Conversation,
  snapshot: ShownWorkspace,
  onError: (error: string | undefined) => void,
): ChannelInvites | undefined {
  const [inviting, setInviting] = useState<string>();
  const invitingRef = useRef(false);
  const invite = useCallback(
    (participantId: string) => {
      if (invitingRef.current) return;
      invitingRef.current = true;
      setInviting(participantId);
      onError(undefined);
      // The workspace store derives the new membership from the write.
      inviteToChannel(conversation.id, participantId)
        .catch((error: unknown) => onError(errorMessage(error)))
        .finally(() => {
          invitingRef.current = false;
          setInviting(undefined);
        });
    },
    [conversation.id, onError],
  );
  return useMemo<ChannelInvites | undefined>(
    () =>
      conversation.kind === 'channel'
        ? {
            channel: conversation,
            people: [snapshot.me, ...snapshot.participants, ...snapshot.brivets],
            canInvite: canManageChannel(conversation, snapshot.me.id),
            inviting,
            invite,
          }
        : undefined,
    [conversation, snapshot.me, snapshot.participants, snapshot.brivets, inviting, invite],
  );
}
