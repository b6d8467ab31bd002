import { DmThreadBar } from '../../../screens/conversation/threads/DmThreadBar';
import { refreshWorkspace } from '../../../areas/data/workspace/liveWorkspace';
import { createDirectMessageThread, renameDirectMessageThread } from '../../../areas/data/workspace/directMessages';
import { chatScope } from '../../../areas/data/workspace/scope';
import type { Conversation } from '../../../areas/data/workspace/types';
import { currentSnapshot, useWorkspaceParts, useWorkspaceValue } from '../../../areas/data/workspace/useWorkspace';
import { errorMessage } from '../../../kit/errorMessage';
import { useShellOperations, useShellState } from '../../ShellContext';

export interface ChatThreadBarProps {
  conversation: Conversation;
}

/** The thread bar of a direct message, wired to the workspace's threads. */
export function ChatThreadBar({ conversation }: ChatThreadBarProps) {
  const shell = useShellOperations();
  const state = useShellState();
  const owner = useWorkspaceParts('workspace', 'me');
  const parentId = conversation.parentConversationId ?? conversation.id;
  const family = useWorkspaceValue((snapshot) => {
    const parent = snapshot?.conversations.find((candidate) => candidate.id === parentId);
    if (!parent || (parent.kind !== 'dm' && parent.kind !== 'group-dm')) return undefined;
    return {
      parent,
      threads: snapshot?.conversations.filter((candidate) => candidate.parentConversationId === parent.id) ?? [],
    };
  });
  if (!family || !owner) return null;
  const { parent, threads } = family;
  const show = (id: string) => {
    const target = currentSnapshot()?.conversations.find((candidate) => candidate.id === id);
    if (target) shell.showConversation(target);
  };
  return (
    <DmThreadBar
      parent={parent}
      selected={conversation.id}
      threads={threads}
      busy={state.busy}
      readOnly={!parent.participantIds.includes(owner.me.id)}
      onSelect={show}
      onCreate={() => {
        const snapshot = currentSnapshot();
        if (!snapshot) return;
        createDirectMessageThread(parent.id, snapshot)
          .then(async (thread) => {
            await refreshWorkspace();
            shell.showConversation(thread);
          })
          .catch((error: unknown) => shell.showError(errorMessage(error)));
      }}
      onRename={async (id, title) => {
        await renameDirectMessageThread(id, title, chatScope(owner));
        await refreshWorkspace();
      }}
    />
  );
}
