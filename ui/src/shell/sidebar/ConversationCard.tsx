import { memo } from 'react';
import { LuHash, LuUsers } from 'react-icons/lu';
import type { BrivetConfiguration, Participant } from '../../areas/data/workspace/types';
import { ParticipantAvatar } from '../../areas/data/media/avatar/ParticipantAvatar';
import { conversationTitle } from '../conversationTitle';
import type { SidebarCard } from './sidebarList';

export interface ConversationCardProps {
  id: string;
  card: SidebarCard;
  /** The other member of a direct message, whose avatar the card shows. */
  partner: Participant | BrivetConfiguration | undefined;
  /** How long ago the card's latest activity was, as the sidebar shows it now. */
  age: string;
  active: boolean;
  highlighted: boolean;
  onChoose: (conversation: SidebarCard['conversation']) => void;
}

function KindGlyph({ kind }: { kind: 'channel' | 'group-dm' }) {
  const Icon = kind === 'channel' ? LuHash : LuUsers;
  return (
    <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-default-200/70 text-default-600 dark:bg-default-100">
      <Icon aria-hidden className="size-4" />
    </span>
  );
}

/** One conversation in the sidebar: who or what it is, how recent, and its last words. */
function ConversationCardView({ id, card, age, partner, active, highlighted, onChoose }: ConversationCardProps) {
  const { conversation } = card;
  return (
    <button
      id={id}
      type="button"
      aria-current={active ? 'true' : undefined}
      data-highlighted={highlighted || undefined}
      onClick={() => onChoose(conversation)}
      className={`group flex w-full items-start gap-3 rounded-xl px-3 py-2.5 text-left outline-none transition-colors focus-visible:ring-2 focus-visible:ring-focus data-[highlighted]:ring-2 data-[highlighted]:ring-focus/70 ${
        active ? 'bg-primary/10 dark:bg-primary/20' : 'hover:bg-default-200/50 dark:hover:bg-default-100/60'
      }`}
    >
      {conversation.kind === 'dm' && partner ? (
        <ParticipantAvatar member={partner} className="h-8 w-8" />
      ) : (
        <KindGlyph kind={conversation.kind === 'channel' ? 'channel' : 'group-dm'} />
      )}
      <span className="min-w-0 flex-1">
        <span className="flex items-baseline justify-between gap-2">
          <span
            className={`truncate text-sm ${active ? 'font-semibold text-foreground' : 'font-medium text-foreground'}`}
          >
            {conversationTitle(conversation)}
          </span>
          <span className="shrink-0 text-[11px] text-default-400">{age}</span>
        </span>
        <span className="mt-0.5 flex items-center gap-2">
          <span className="min-w-0 flex-1 truncate text-xs text-default-500">{card.preview || 'No messages yet'}</span>
          {conversation.unreadCount > 0 && (
            <span
              aria-label={`${conversation.unreadCount} unread`}
              className="min-w-5 shrink-0 rounded-full bg-primary px-1.5 text-center text-[11px] leading-5 font-semibold text-primary-foreground"
            >
              {conversation.unreadCount}
            </span>
          )}
        </span>
      </span>
    </button>
  );
}

/**
 * A new message's preview rebuilds every card of the list; only the cards
 * whose words, age or state changed are drawn again.
 */
function sameCard(before: ConversationCardProps, after: ConversationCardProps): boolean {
  return (
    before.id === after.id &&
    before.age === after.age &&
    before.partner === after.partner &&
    before.active === after.active &&
    before.highlighted === after.highlighted &&
    before.onChoose === after.onChoose &&
    (before.card === after.card || JSON.stringify(before.card) === JSON.stringify(after.card))
  );
}

export const ConversationCard = memo(ConversationCardView, sameCard);
