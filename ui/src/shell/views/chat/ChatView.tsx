import { LuInbox, LuMessagesSquare } from 'react-icons/lu';
import { useWorkspace } from '../../../workspace/useWorkspace';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../../workspace/types';
import { conversationTitle } from '../../conversationTitle';
import { useNavigation } from '../../navigation';
import { EmptyState } from '../EmptyState';
import { ChatHeader } from './ChatHeader';

function memberNames(snapshot: DerivedWorkspaceSnapshot, conversation: Conversation): string {
  const members = [snapshot.me, ...snapshot.participants, ...snapshot.brivets];
  const names = conversation.participantIds
    .filter((id) => id !== snapshot.me.id)
    .map((id) => members.find((member) => member.id === id)?.displayName)
    .filter((name): name is string => name !== undefined);
  return [...new Set(names)].join(', ');
}

/** The chat view: the selected conversation with its header, or the inbox when none is chosen. */
export function ChatView() {
  const snapshot = useWorkspace((state) => state.snapshot);
  const selectedId = useNavigation((state) => state.conversationId);
  const conversation = snapshot?.conversations.find((candidate) => candidate.id === selectedId);

  if (!snapshot || !conversation) {
    return (
      <div className="flex min-h-0 flex-1 flex-col">
        <header className="flex h-16 shrink-0 items-center border-b border-divider px-6">
          <h1 className="text-base font-semibold text-foreground">Inbox</h1>
        </header>
        <EmptyState icon={<LuInbox />} title="Choose a conversation to begin." className="flex-1" />
      </div>
    );
  }

  const others = memberNames(snapshot, conversation);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <ChatHeader snapshot={snapshot} conversation={conversation} />
      <section id="conversation-view" aria-label={conversationTitle(conversation)} className="flex min-h-0 flex-1">
        <EmptyState icon={<LuMessagesSquare />} title={conversationTitle(conversation)} className="flex-1">
          {conversation.description ?? (others ? `With ${others}` : undefined)}
        </EmptyState>
      </section>
    </div>
  );
}
