import { Button, Input, Spinner } from '@heroui/react';
import { memo, useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { FieldKeyEvent } from '../fieldKeyEvent';
import { LuPlus, LuSearch } from 'react-icons/lu';
import { chatScope } from '../../areas/data/workspace/scope';
import { useWorkspaceParts } from '../../areas/data/workspace/useWorkspace';
import { highlightDirection, moveHighlight } from '../listHighlight';
import { useNavigation } from '../../kit/navigation';
import { OPEN_DIRECT_MESSAGE_ACTION, useShellItemActions } from '../actions';
import { useShellOperations, useShellState } from '../ShellContext';
import { ConnectionRow } from './ConnectionRow';
import { ConversationCard } from './ConversationCard';
import { SidebarWorkspaceCard } from './SidebarWorkspaceCard';
import { formatRelativeAge } from '../formatRelativeAge';
import { activeCardId, sidebarCards, sidebarConnections, sidebarGroups } from './sidebarList';

const SEARCH_LABELS = {
  overview: 'Search channels, DMs, Brivets',
  channels: 'Search channels',
  dms: 'Search humans and agents',
} as const;

const optionId = (kind: 'connection' | 'conversation', id: string) => `sidebar-${kind}-${encodeURIComponent(id)}`;

interface Option {
  id: string;
  choose: () => void;
}

interface SearchFieldProps {
  mode: keyof typeof SEARCH_LABELS;
  search: string;
  highlightedId: string | undefined;
  onSearch: (search: string) => void;
  /** The list's key handling as of its last drawing: the field itself is not drawn again for it. */
  keyHandler: RefObject<(event: FieldKeyEvent) => void>;
  onBlur: () => void;
}

/** The search field, drawn again only when its own text, mode or highlight changes, not with every preview. */
const SearchField = memo(function SearchField({
  mode,
  search,
  highlightedId,
  onSearch,
  keyHandler,
  onBlur,
}: SearchFieldProps) {
  return (
    <div className="px-3 pb-2">
      <Input
        size="sm"
        aria-label={SEARCH_LABELS[mode]}
        placeholder={SEARCH_LABELS[mode]}
        value={search}
        onValueChange={onSearch}
        onKeyDown={(event: FieldKeyEvent) => keyHandler.current(event)}
        onBlur={onBlur}
        isClearable
        onClear={() => onSearch('')}
        aria-controls="sidebar-results"
        aria-activedescendant={highlightedId}
        startContent={<LuSearch aria-hidden className="size-4 shrink-0 text-default-400" />}
        classNames={{ inputWrapper: 'bg-default-200/50 dark:bg-default-100/70 shadow-none' }}
      />
    </div>
  );
});

/** The sidebar of the chat view: the workspace's conversations, searched and grouped, and people to message. */
export function ConversationSidebar() {
  const shell = useShellOperations();
  const state = useShellState();
  const itemActions = useShellItemActions();
  const message = (participantId: string) => void itemActions.perform(OPEN_DIRECT_MESSAGE_ACTION, { participantId });
  const snapshot = useWorkspaceParts('workspace', 'me', 'conversations', 'participants', 'brivets');
  const mode = useNavigation((state) => state.sidebar);
  const view = useNavigation((state) => state.view);
  const selectedId = useNavigation((state) => state.conversationId);
  const search = state.sidebarSearch;
  // The highlight belongs to one scope, view, mode and search; any change forgets it.
  const highlightKey = JSON.stringify([snapshot ? chatScope(snapshot) : null, view, mode, search]);
  const [highlight, setHighlight] = useState<{ key: string; index: number }>();
  const highlighted = highlight?.key === highlightKey ? highlight.index : undefined;

  const conversations = snapshot?.conversations ?? [];
  const groups = sidebarGroups(sidebarCards(conversations, search), mode);
  const connections = mode === 'dms' && snapshot ? sidebarConnections(snapshot, search) : [];
  const activeId = activeCardId(conversations, selectedId);
  const members = snapshot ? [...snapshot.participants, ...snapshot.brivets] : [];

  const options: Option[] = [
    ...connections
      .filter((member) => itemActions.offered(OPEN_DIRECT_MESSAGE_ACTION, { participantId: member.id }).enabled)
      .map((member) => ({ id: optionId('connection', member.id), choose: () => message(member.id) })),
    ...groups.flatMap((group) =>
      group.cards.map((card) => ({
        id: optionId('conversation', card.conversation.id),
        choose: () => shell.showConversation(card.conversation),
      })),
    ),
  ];
  const highlightedId = highlighted === undefined ? undefined : options[highlighted]?.id;

  const onKeyDown = (event: FieldKeyEvent) => {
    // The component kit keeps key events inside a field unless asked: the window's shortcuts
    // (Ctrl+T) and the palette's Escape must still hear them.
    event.continuePropagation();
    if (event.nativeEvent.isComposing || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const direction = highlightDirection(event.key);
    if (direction) {
      event.preventDefault();
      const next = moveHighlight(highlighted, options.length, direction);
      setHighlight(next === undefined ? undefined : { key: highlightKey, index: next });
      const target = next === undefined ? undefined : options[next];
      if (target) document.getElementById(target.id)?.scrollIntoView?.({ block: 'nearest' });
    } else if (event.key === 'Enter' && highlighted !== undefined) {
      event.preventDefault();
      options[highlighted]?.choose();
    } else if (event.key === 'Escape') {
      setHighlight(undefined);
    }
  };

  const keyHandler = useRef(onKeyDown);
  useLayoutEffect(() => {
    keyHandler.current = onKeyDown;
  });
  const forgetHighlight = useCallback(() => setHighlight(undefined), []);

  const partnerOf = (participantIds: readonly string[]) => {
    const otherId = participantIds.find((id) => id !== snapshot?.me.id);
    return members.find((member) => member.id === otherId);
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <SidebarWorkspaceCard mode={mode} workspaceName={snapshot?.workspace.name} />
      <SearchField
        mode={mode}
        search={search}
        highlightedId={highlightedId}
        onSearch={shell.setSidebarSearch}
        keyHandler={keyHandler}
        onBlur={forgetHighlight}
      />
      <div id="sidebar-results" className="min-h-0 flex-1 overflow-y-auto px-2 pb-3">
        {connections.length > 0 && (
          <section aria-labelledby="sidebar-group-connections" className="mb-2">
            <h3
              id="sidebar-group-connections"
              className="px-3 pt-2 pb-1 text-[11px] font-semibold tracking-wider text-default-500 uppercase"
            >
              Connections
            </h3>
            {connections.map((member) => {
              const id = optionId('connection', member.id);
              return (
                <ConnectionRow
                  key={member.id}
                  id={id}
                  member={member}
                  highlighted={highlightedId === id}
                  disabled={!itemActions.offered(OPEN_DIRECT_MESSAGE_ACTION, { participantId: member.id }).enabled}
                  onChoose={() => message(member.id)}
                />
              );
            })}
          </section>
        )}
        {groups.map((group) => (
          <section key={group.title} aria-label={group.title} className="mb-2">
            <h3 className="px-3 pt-2 pb-1 text-[11px] font-semibold tracking-wider text-default-500 uppercase">
              {group.title}
            </h3>
            {group.cards.map((card) => {
              const id = optionId('conversation', card.conversation.id);
              return (
                <ConversationCard
                  key={card.conversation.id}
                  id={id}
                  card={card}
                  age={formatRelativeAge(card.time)}
                  partner={partnerOf(card.conversation.participantIds)}
                  active={card.conversation.id === activeId}
                  highlighted={highlightedId === id}
                  onChoose={shell.showConversation}
                />
              );
            })}
          </section>
        ))}
        {!snapshot && (
          <div className="flex justify-center py-8">
            <Spinner size="sm" aria-label="Loading workspace" />
          </div>
        )}
        {snapshot && groups.length === 0 && connections.length === 0 && (
          <p className="px-3 py-6 text-center text-sm text-default-500">
            {search.trim() ? 'Nothing matches this search.' : 'No conversations yet.'}
          </p>
        )}
      </div>
      {mode !== 'dms' && (
        <div className="border-t border-divider p-3">
          <Button
            fullWidth
            size="sm"
            variant="flat"
            isDisabled={!snapshot}
            startContent={<LuPlus aria-hidden className="size-4" />}
            onPress={() => shell.setChannelDialogOpen(true)}
          >
            Create channel
          </Button>
        </div>
      )}
    </div>
  );
}
