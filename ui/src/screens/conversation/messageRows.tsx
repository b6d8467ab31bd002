import { useMemo } from 'react';
import type { BrivetChatSession } from '../../areas/behaviour/engine/session';
import { canStopParticipant } from '../../areas/behaviour/engine/discussionRules';
import { stoppableRemoteRuns } from '../../areas/behaviour/remote/remoteRuns';
import { replyActivities, taskActivities } from '../../areas/behaviour/remote/taskActivities';
import { discussionChainId } from '../../areas/data/conversations/events';
import type { ConversationContext, SessionState } from '../../areas/data/conversations/types';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import type { Conversation } from '../../areas/data/workspace/types';
import type { CurrentTaskProps } from './CurrentTask';
import { MessageItem, type MessageItemProps, type MessageOperations } from './MessageItem';
import { ZeusRequest } from './moderation/ConversationModeration';
import type { ChannelInvites } from './NonMemberNotices';
import type { MessageSelection } from './selection/useMessageSelection';
import {
  discussionMessageIds,
  discussionParentOf,
  isDeletableMessage,
  queuedFor,
  retryableMessageIds,
  type Permissions,
  type ShownWorkspace,
} from './viewModel';

export interface MessageRowsInput {
  session: BrivetChatSession;
  context: () => ConversationContext;
  /** What a drawn message asks of the context: may a discussion start. */
  currentContext: ConversationContext | undefined;
  snapshot: ShownWorkspace;
  conversation: Conversation;
  state: SessionState;
  messages: readonly LocalChatMessage[];
  members: ReadonlyMap<string, { name: string; brivet: boolean }>;
  messageById: (id: string) => LocalChatMessage | undefined;
  referencesOf: (message: LocalChatMessage) => MessageItemProps['references'];
  operations: MessageOperations;
  permissions: Permissions;
  selection: MessageSelection;
  selectedSet: ReadonlySet<string>;
  selectionDisabled: boolean;
  soulSetupLabel: (message: LocalChatMessage) => string | undefined;
  importing: boolean;
  task: CurrentTaskProps['task'];
  taskReplyId: string | undefined;
  invites: ChannelInvites | undefined;
  onError: (error: string | undefined) => void;
}

/** Draws one row of the message list: the message, and a request to Zeus waiting under it. */
export function useMessageRows(input: MessageRowsInput) {
  const { session, snapshot, conversation, state, messages, members, permissions, selection, task } = input;
  const { messageById, referencesOf, operations, selectedSet, selectionDisabled, importing, currentContext } = input;
  const { taskReplyId, invites } = input;
  const brivetIds = useMemo(() => new Set(snapshot.brivets.map((brivet) => brivet.id)), [snapshot]);
  const retryable = useMemo(
    () => (permissions.managerView ? new Set<string>() : retryableMessageIds(messages, conversation, brivetIds)),
    [messages, conversation, brivetIds, permissions.managerView],
  );
  const queued = useMemo(() => queuedFor(state.events, (id) => members.get(id)?.name), [state.events, members]);
  const { discussion } = state;
  const inDiscussion = useMemo(() => discussionMessageIds(discussion), [discussion]);
  const moderation = { session, snapshot, context: input.context, onError: input.onError };
  return (message: LocalChatMessage) => {
    const sender = members.get(message.senderId);
    const mine = message.senderId === snapshot.me.id;
    const zeusRequest = state.zeusRequests[message.id];
    const parent = discussionParentOf(message, messageById);
    return (
      <>
        <MessageItem
          message={message}
          senderName={sender?.name ?? 'Unknown'}
          brivetId={sender?.brivet ? message.senderId : undefined}
          onBehalfOf={message.onBehalfOfBrivetId ? members.get(message.onBehalfOfBrivetId)?.name : undefined}
          mine={mine}
          references={referencesOf(message)}
          operations={operations}
          managerView={permissions.managerView}
          busy={state.busy}
          selecting={selection.selecting}
          selected={selectedSet.has(message.id)}
          deletable={isDeletableMessage(message, snapshot.me.id, permissions)}
          selectionPossible={!selectionDisabled}
          retryable={retryable.has(message.id)}
          soulSetupLabel={sender?.brivet ? input.soulSetupLabel(message) : undefined}
          discussable={
            !importing && currentContext !== undefined && session.canStartDiscussion(currentContext, message)
          }
          inDiscussion={inDiscussion.has(message.id)}
          discussionParent={
            parent ? { id: parent.id, senderName: members.get(parent.senderId)?.name ?? 'Unknown' } : undefined
          }
          stopsDiscussing={
            discussion !== undefined &&
            message.turnId === discussionChainId(discussion.id) &&
            canStopParticipant(conversation, snapshot.orgChart, snapshot.me.id, message.senderId)
          }
          queuedNames={queued.get(message.id)?.join(', ')}
          stoppableRemoteRun={
            message.status === 'working' && stoppableRemoteRuns(state.remoteRuns, message.id).length > 0
          }
          activities={
            task && message.id === taskReplyId
              ? taskActivities(task, state)
              : message.status === 'working' && message.role === 'assistant'
                ? replyActivities(message, state)
                : undefined
          }
          invites={mine ? invites : undefined}
        />
        {zeusRequest && <ZeusRequest {...moderation} request={zeusRequest} messageId={message.id} />}
      </>
    );
  };
}
