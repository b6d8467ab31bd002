import { useCallback, useLayoutEffect, useMemo, useRef } from 'react';
import { conversationContext } from '../../areas/data/conversations/conversationContext';
import type { ConversationContext } from '../../areas/data/conversations/types';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';
import { currentSnapshot } from '../../areas/data/workspace/useWorkspace';
import type { ShownWorkspace } from './viewModel';

/**
 * The conversation's context for the session's operations. Every operation
 * reads the whole workspace as it is when it runs; the context is put
 * together once per change of the workspace, not once per operation or drawn
 * message. `context` stays the same function for the pane's life.
 * `currentContext` is what a drawn message asks of it (may a discussion
 * start), following the parts shown.
 */
export function useConversationContext(conversation: Conversation, snapshot: ShownWorkspace) {
  const contextCache = useRef<{
    from?: DerivedWorkspaceSnapshot;
    conversation?: Conversation;
    context?: ConversationContext;
  }>({});
  const contextOf = useCallback((conversation: Conversation): ConversationContext => {
    const cache = contextCache.current;
    const from = currentSnapshot() ?? cache.from;
    if (!from) throw new Error('The workspace is not loaded.');
    if (cache.context && cache.from === from && cache.conversation === conversation) return cache.context;
    const context = conversationContext(from, conversation);
    contextCache.current = { from, conversation, context };
    return context;
  }, []);
  const currentContext = useMemo(() => {
    const whole = currentSnapshot();
    return whole && conversationContext(whole, conversation);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [conversation, snapshot]);
  const latest = useRef(conversation);
  useLayoutEffect(() => {
    latest.current = conversation;
  });
  const context = useCallback(() => contextOf(latest.current), [contextOf]);
  return { context, currentContext };
}
