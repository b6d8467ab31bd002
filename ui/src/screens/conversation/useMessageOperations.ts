import { useLayoutEffect, useMemo, useRef } from 'react';
import type { BrivetChatSession } from '../../areas/behaviour/engine/session';
import type { ConversationContext, SessionState } from '../../areas/data/conversations/types';
import { copyText } from '../../kit/clipboard';
import { errorMessage } from '../../kit/errorMessage';
import type { MessageOperations } from './MessageItem';
import { referenceTarget } from './references';
import type { MessageSelection } from './selection/useMessageSelection';

/** What the rows' operations read when they run: it changes while the operations stay the same. */
export interface OperationsNow {
  navigation: {
    onOpenBrivet: (brivetId: string) => void;
    onOpenParticipant: (participantId: string) => void;
    onOpenConversation: (conversationId: string) => void;
    onOpenProject?: (projectId: string) => void;
  };
  selection: MessageSelection;
  setUpSoul: (brivetId: string, messageId: string) => void;
  discussion: SessionState['discussion'];
  showTrace: (messageId: string) => void;
  showMessage: (messageId: string) => void;
  replyInDiscussion: (messageId: string) => void;
  onError: (error: string) => void;
}

/**
 * The operations a message row offers. They stay one object for the
 * conversation's life: they read what changes (the selection, the open
 * discussion) when they run, so a change of one message or of the workspace
 * draws no other row again.
 */
export function useMessageOperations(
  session: BrivetChatSession,
  context: () => ConversationContext,
  now: OperationsNow,
): MessageOperations {
  const latest = useRef(now);
  useLayoutEffect(() => {
    latest.current = now;
  });
  const selectionProps = now.selection.messageProps;
  return useMemo<MessageOperations>(
    () => ({
      openReference: (href) => {
        const target = referenceTarget(href);
        const { navigation } = latest.current;
        if (target?.kind === 'brivet') navigation.onOpenBrivet(target.id);
        else if (target?.kind === 'participant') navigation.onOpenParticipant(target.id);
        else if (target?.kind === 'channel') navigation.onOpenConversation(target.id);
        else if (target?.kind === 'project') navigation.onOpenProject?.(target.id);
      },
      openBrivet: (id) => latest.current.navigation.onOpenBrivet(id),
      showTrace: (id) => latest.current.showTrace(id),
      copyId: (id) => void copyText(id).catch((error: unknown) => latest.current.onError(errorMessage(error))),
      startSelection: (id) => latest.current.selection.start(id),
      toggleSelected: (id) => latest.current.selection.toggle(id),
      deleteMessage: (id) => void session.deleteMessage(context(), id),
      discuss: (id) => void session.discussMessage(context(), id),
      showMessage: (id) => latest.current.showMessage(id),
      replyInDiscussion: (id) => latest.current.replyInDiscussion(id),
      retry: (id) =>
        void session.retry(context(), id).catch((error: unknown) => latest.current.onError(errorMessage(error))),
      setUpSoul: (brivetId, messageId) => latest.current.setUpSoul(brivetId, messageId),
      stop: () => session.stop(),
      stopDiscussing: (id) => {
        const { discussion } = latest.current;
        const sender = session.snapshot().messages.find((message) => message.id === id)?.senderId;
        if (discussion && sender !== undefined) session.stopDiscussing(context(), discussion.rootId, sender);
      },
      selectionProps,
    }),
    [selectionProps, session, context],
  );
}
