import { useMemo } from 'react';
import { LuInbox } from 'react-icons/lu';
import { openProfileStore } from '../../../areas/data/media/profileStore';
import { useShellProjects } from '../../../areas/behaviour/projects/useShellProjects';
import { showConversationRead } from '../../../areas/data/workspace/conversationReads';
import { sameConversation } from '../../../areas/data/workspace/conversationIdentity';
import { chatScope } from '../../../areas/data/workspace/scope';
import { currentSnapshot, useWorkspace, useWorkspaceParts } from '../../../areas/data/workspace/useWorkspace';
import { conversationTitle } from '../../conversationTitle';
import { useNavigation, windowNavigator } from '../../../kit/navigation';
import { OPEN_DIRECT_MESSAGE_ACTION, useShellItemActions } from '../../actions';
import { useShellOperations } from '../../ShellContext';
import { EmptyState } from '../../../kit/views/EmptyState';
import { loadedOnFirstUse } from '../../../kit/views/loadedOnFirstUse';
import { ChatHeader } from './ChatHeader';
import { ChatThreadBar } from './ChatThreadBar';

const loadingConversation = (
  <p role="status" className="m-auto text-sm text-default-500">
    Loading local history…
  </p>
);

// The conversation's code (Markdown, the list virtualiser) loads with the first conversation shown,
// beside the profile store its setup cards read.
const ConversationView = loadedOnFirstUse(async () => {
  const [view] = await Promise.all([import('../../../screens/conversation/ConversationView'), openProfileStore()]);
  return view.ConversationView;
}, loadingConversation);

/** The chat view: the selected conversation with its header, or the inbox when none is chosen. */
export function ChatView() {
  const shell = useShellOperations();
  const itemActions = useShellItemActions();
  const selectedId = useNavigation((state) => state.conversationId);
  // The shown conversation, not the list: a preview elsewhere leaves this view
  // alone, and so does its own. Nothing below reads the preview, time or
  // unread count (the conversation list does), so a send draws no header.
  const conversation = useWorkspace(
    (state) => state.snapshot?.conversations.find((candidate) => candidate.id === selectedId),
    sameConversation,
  );
  const owner = useWorkspaceParts('workspace', 'me');
  // What a reference to a project shows and links by: a change of its folders or links redraws no body.
  const saved = useShellProjects().workspace.data.projects;
  const projects = useMemo(() => saved.map(({ id, name, description }) => ({ id, name, description })), [saved]);

  if (!owner || !conversation) {
    return (
      <div className="flex min-h-0 flex-1 flex-col">
        <header className="flex h-16 shrink-0 items-center border-b border-divider px-6">
          <h1 className="text-base font-semibold text-foreground">Inbox</h1>
        </header>
        <EmptyState icon={<LuInbox />} title="Choose a conversation to begin." className="flex-1" />
      </div>
    );
  }

  const scope = chatScope(owner);
  const title = conversationTitle(conversation);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <ChatHeader conversation={conversation} />
      <ChatThreadBar conversation={conversation} />
      <section id="conversation-view" aria-label={title} className="flex min-h-0 flex-1">
        <ConversationView
          key={JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, conversation.id])}
          conversation={conversation}
          title={title}
          projects={projects}
          onOpenProject={(id) => windowNavigator().navigate({ view: 'projects', projectId: id })}
          onOpenBrivet={(id) => windowNavigator().openBrivets({ id, page: 'profile' })}
          onOpenParticipant={(id) => void itemActions.perform(OPEN_DIRECT_MESSAGE_ACTION, { participantId: id })}
          onPreview={(preview) => showConversationRead(conversation.id, preview)}
          onOpenConversation={(id) => {
            const target = currentSnapshot()?.conversations.find((candidate) => candidate.id === id);
            if (target) shell.showConversation(target);
          }}
        />
      </section>
    </div>
  );
}
