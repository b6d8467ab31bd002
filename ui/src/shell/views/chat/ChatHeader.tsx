import { Chip } from '@heroui/react';
import { LuUsers } from 'react-icons/lu';
import { ChannelMembersPanel } from '../../../screens/conversation/header/ChannelMembersPanel';
import { ConversationReferenceMenu } from '../../../screens/conversation/header/ConversationReferenceMenu';
import { useChannelFolderMenu } from '../../../areas/behaviour/projects/useChannelFolderMenu';
import { inviteToChannel, removeChannelMember } from '../../../areas/data/workspace/channels';
import { formatMemberCount } from '../../../areas/data/workspace/members';
import type { Conversation } from '../../../areas/data/workspace/types';
import { useWorkspaceParts } from '../../../areas/data/workspace/useWorkspace';
import { conversationTitle } from '../../conversationTitle';
import { windowNavigator } from '../../../kit/navigation';
import { DELETE_CHANNEL_ACTION, OPEN_DIRECT_MESSAGE_ACTION, useShellItemActions } from '../../actions';
import { useShellOperations } from '../../ShellContext';
import { loadedOnFirstUse } from '../../../kit/views/loadedOnFirstUse';

// Loaded with the conversation view's code, which brings the engine.
const ConversationHeaderStatus = loadedOnFirstUse(
  async () => (await import('../../../screens/conversation/header/ConversationHeaderStatus')).ConversationHeaderStatus,
  null,
);

export interface ChatHeaderProps {
  conversation: Conversation;
}

/** The conversation's name, what it is about, who is in it, and its menu. */
export function ChatHeader({ conversation }: ChatHeaderProps) {
  const shell = useShellOperations();
  const itemActions = useShellItemActions();
  // Rendered only once the workspace is loaded: the chat view shows the inbox before.
  const people = useWorkspaceParts('workspace', 'me', 'participants', 'brivets');
  const folder = useChannelFolderMenu(people, conversation, shell.showError);
  if (!people) return null;
  const partner =
    conversation.kind === 'dm'
      ? people.brivets.find((brivet) => brivet.id !== people.me.id && conversation.participantIds.includes(brivet.id))
      : undefined;
  const title = conversationTitle(conversation);
  return (
    <header className="flex h-16 shrink-0 items-center gap-3 border-b border-divider px-6">
      <div className="min-w-0 flex-1">
        <h1 className="truncate text-base font-semibold text-foreground">
          {partner ? (
            <button
              type="button"
              aria-label={`Open ${partner.displayName}'s Brivet settings and detail page`}
              onClick={() => windowNavigator().openBrivets({ id: partner.id, page: 'profile' })}
              className="rounded-md outline-none hover:underline focus-visible:ring-2 focus-visible:ring-focus"
            >
              {title}
            </button>
          ) : (
            title
          )}
        </h1>
        {conversation.description && <p className="truncate text-xs text-default-500">{conversation.description}</p>}
      </div>
      <ConversationHeaderStatus conversation={conversation} />
      {conversation.kind === 'channel' ? (
        <ChannelMembersPanel
          channel={conversation}
          title={title}
          people={people}
          onOpenParticipant={(id) => void itemActions.perform(OPEN_DIRECT_MESSAGE_ACTION, { participantId: id })}
          onInvite={(id) => inviteToChannel(conversation.id, id)}
          onRemove={(id) => removeChannelMember(conversation.id, id)}
        />
      ) : (
        <Chip
          size="sm"
          variant="flat"
          aria-label={`${conversation.participantIds.length} members`}
          startContent={<LuUsers aria-hidden className="ml-1 size-3.5" />}
          className="shrink-0 text-default-600"
        >
          {formatMemberCount(conversation.participantIds.length)}
        </Chip>
      )}
      <ConversationReferenceMenu
        conversationId={conversation.id}
        menu
        canDelete={itemActions.offered(DELETE_CHANNEL_ACTION, conversation).enabled}
        onDelete={async () => void (await itemActions.perform(DELETE_CHANNEL_ACTION, conversation))}
        folder={folder}
      />
    </header>
  );
}
