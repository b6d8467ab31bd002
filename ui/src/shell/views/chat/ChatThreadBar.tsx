import { DmThreadBar } from '../../../conversation/threads/DmThreadBar';
import { refreshWorkspace } from '../../../workspace/liveWorkspace';
import { createDirectMessageThread, renameDirectMessageThread } from '../../../workspace/directMessages';
import { chatScope } from '../../../workspace/scope';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../../workspace/types';
import { errorMessage } from '../../../kit/errorMessage';
import { useShellOperations, useShellState } from '../../ShellContext';

export interface ChatThreadBarProps {
  snapshot: DerivedWorkspaceSnapshot;
  conversation: Conversation;
}

/** The thread bar of a direct message, wired to the workspace's threads. */
export function ChatThreadBar({ snapshot, conversation }: ChatThreadBarProps) {
  const shell = useShellOperations();
  const state = useShellState();
  const parent =
    conversation.parentConversationId === undefined
      ? conversation
      : snapshot.conversations.find((candidate) => candidate.id === conversation.parentConversationId);
  if (!parent || (parent.kind !== 'dm' && parent.kind !== 'group-dm')) return null;
  const threads = snapshot.conversations.filter((candidate) => candidate.parentConversationId === parent.id);
  const show = (id: string) => {
    const target = snapshot.conversations.find((candidate) => candidate.id === id);
    if (target) shell.showConversation(target);
  };
  return (
    <DmThreadBar
      parent={parent}
      selected={conversation.id}
      threads={threads}
      busy={state.busy}
      readOnly={!parent.participantIds.includes(snapshot.me.id)}
      onSelect={show}
      onCreate={() => {
        createDirectMessageThread(parent.id, snapshot)
          .then(async (thread) => {
            await refreshWorkspace();
            shell.showConversation(thread);
          })
          .catch((error: unknown) => shell.showError(errorMessage(error)));
      }}
      onRename={async (id, title) => {
        await renameDirectMessageThread(id, title, chatScope(snapshot));
        await refreshWorkspace();
      }}
    />
  );
}
