import { useEffect, useMemo } from 'react';
import { brivetChatSession } from '../../areas/behaviour/engine/registry';
import { warmReplyPath } from '../../areas/behaviour/engine/replyWarmUp';
import type { BrivetChatSession } from '../../areas/behaviour/engine/session';
import { showingConversation } from '../../areas/data/workspace/unreadCounts';
import { chatScope } from '../../areas/data/workspace/scope';
import type { Conversation } from '../../areas/data/workspace/types';
import { useConversationContext } from './useConversationContext';
import { useSessionState } from './useSessionState';
import type { ShownWorkspace } from './viewModel';

/**
 * The conversation's session while the pane shows it: loaded, its new
 * messages read as they come, and its remote runs followed, with the
 * context its operations run in.
 */
export function useConversationSession(conversation: Conversation, snapshot: ShownWorkspace) {
  const scope = useMemo(() => chatScope(snapshot), [snapshot]);
  // The registry keeps one session per scope and conversation: the same values give the same session.
  const session: BrivetChatSession = useMemo(() => brivetChatSession(scope, conversation.id), [scope, conversation.id]);
  const state = useSessionState(session);

  useEffect(() => {
    session.load().catch(() => undefined); // the session shows its own failure
  }, [session]);
  // Shown here, the conversation's new messages are read as they come.
  useEffect(() => showingConversation(conversation.id), [conversation.id]);
  // The first send finds its reply's script loaded.
  useEffect(() => void warmReplyPath(), []);

  const { context, currentContext } = useConversationContext(conversation, snapshot);
  // After a relaunch a reply's tool may finish on its host with no turn to see
  // it: the session needs the context its Brivet explains the result in.
  useEffect(() => {
    session.followRemoteRuns(context());
  }, [session, context]);
  return { scope, session, state, context, currentContext };
}
