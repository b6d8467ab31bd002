import { useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import type { ChatScope } from '../../areas/data/journal/records';
import type { Conversation } from '../../areas/data/workspace/types';
import type { ReportedPreview } from '../../areas/data/workspace/workspaceStore';
import { currentTask, hiddenMessageIds, latestOwnerRequest, workingReply } from './currentTask';
import { useConversationTasks } from './useConversationTasks';
import { newestPreview } from './viewModel';

/**
 * The task the owner's latest request started, and the messages shown with
 * it: those the task's card stands in for are left out. The newest of them
 * is reported as the conversation's preview when what it says changes.
 */
export function useShownTask(
  scope: ChatScope,
  conversation: Conversation,
  meId: string,
  shownMessages: readonly LocalChatMessage[],
  onPreview: ((preview: ReportedPreview) => void) | undefined,
) {
  const saved = useConversationTasks(scope);
  const request = useMemo(() => latestOwnerRequest(shownMessages, meId), [shownMessages, meId]);
  const task = useMemo(() => currentTask(saved.tasks, request, conversation), [saved.tasks, request, conversation]);
  const messages = useMemo(() => {
    const hidden = hiddenMessageIds(saved.tasks, conversation.id, task);
    return hidden.size === 0 ? shownMessages : shownMessages.filter((message) => !hidden.has(message.id));
  }, [saved.tasks, conversation.id, task, shownMessages]);

  const report = useRef(onPreview);
  useLayoutEffect(() => {
    report.current = onPreview;
  });
  const preview = useMemo(() => newestPreview(messages), [messages]);
  const previewKey = preview && JSON.stringify(preview);
  useEffect(() => {
    if (preview) report.current?.(preview);
    // Reported again only when what it says changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [previewKey]);

  const taskReplyId = task?.status === 'working' ? workingReply(messages, task)?.id : undefined;
  return { request, task, messages, taskReplyId, tasksError: saved.error };
}
