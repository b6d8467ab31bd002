import { Button, Tooltip } from '@heroui/react';
import { LuMessageSquare } from 'react-icons/lu';
import type { BrivetConfiguration, Conversation, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { brivetChannels, brivetDirectMessages } from './brivetConversations';
import { SettingsCard } from './SettingsCard';

export interface ConversationsCardsProps {
  brivet: BrivetConfiguration;
  snapshot: DerivedWorkspaceSnapshot;
  canManage: boolean;
  onOpenConversation: (conversation: Conversation) => void;
}

function dmLabel(conversation: Conversation, snapshot: DerivedWorkspaceSnapshot, brivetId: string): string {
  if (conversation.kind === 'group-dm' && conversation.name) return conversation.name;
  const names = conversation.participantIds
    .filter((id) => id !== brivetId)
    .map((id) => [...snapshot.participants, ...snapshot.brivets].find((member) => member.id === id)?.displayName ?? id);
  return names.join(', ') || conversation.name;
}

/** The Brivet's direct messages (for managers) and its channels. */
export function ConversationsCards({ brivet, snapshot, canManage, onOpenConversation }: ConversationsCardsProps) {
  const channels = brivetChannels(snapshot, brivet.id);
  const directMessages = canManage ? brivetDirectMessages(snapshot, brivet.id) : [];
  const conversationById = new Map(snapshot.conversations.map((conversation) => [conversation.id, conversation]));
  return (
    <>
      {canManage && (
        <SettingsCard
          id="brivet-direct-messages"
          title="Direct messages"
          description={`As a manager, you can inspect DMs involving ${brivet.displayName}. Viewing does not add you to the conversation.`}
        >
          {directMessages.length === 0 ? (
            <p className="text-sm text-default-500">No direct messages yet.</p>
          ) : (
            <div className="flex flex-wrap gap-2">
              {directMessages.map((conversation) => (
                <Button
                  key={conversation.id}
                  size="sm"
                  variant="flat"
                  startContent={<LuMessageSquare aria-hidden className="size-4" />}
                  onPress={() => onOpenConversation(conversation)}
                >
                  {dmLabel(conversation, snapshot, brivet.id)}
                </Button>
              ))}
            </div>
          )}
        </SettingsCard>
      )}
      <SettingsCard
        id="brivet-channels"
        title={`Channels · ${channels.length}`}
        description={
          canManage
            ? `All channels ${brivet.displayName} belongs to. Membership does not grant you access to a channel’s messages.`
            : 'Channels visible to you that this Brivet belongs to.'
        }
      >
        {channels.length === 0 ? (
          <p className="text-sm text-default-500">No channels yet.</p>
        ) : (
          <ul className="flex flex-wrap gap-2">
            {channels.map(({ channel, viewable }) => {
              const conversation = conversationById.get(channel.id);
              const button = (
                <Button
                  size="sm"
                  variant="flat"
                  isDisabled={!viewable || !conversation}
                  onPress={() => conversation && onOpenConversation(conversation)}
                >
                  # {channel.name}
                  {viewable ? '' : ' · Not a member'}
                </Button>
              );
              return (
                <li key={channel.id}>
                  {viewable ? (
                    button
                  ) : (
                    <Tooltip content="You are not a member of this channel.">
                      <span>{button}</span>
                    </Tooltip>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </SettingsCard>
    </>
  );
}
