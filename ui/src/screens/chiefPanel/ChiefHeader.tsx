import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownTrigger, Link } from '@heroui/react';
import type { PointerEvent } from 'react';
import { LuChevronDown, LuCrosshair, LuEllipsis, LuGripVertical, LuSquarePen, LuX } from 'react-icons/lu';
import { relativeTime, type Thread } from '../../areas/behaviour/chief/panelThreads';
import { copyText } from '../../kit/clipboard';
import { windowNavigator } from '../../kit/navigation';
import { isRunning, switcherItems } from './panelView';
import type { PickMode } from './useElementPicker';
import { WorkingDot } from './WorkingDot';

export const COPY_FAILED = 'Could not copy the session ID. Please try again.';

export type PanelMenu = 'threads' | 'session' | undefined;

interface HeaderProps {
  title: string;
  appointedChief: { id: string; displayName: string } | undefined;
  /** Recent threads first. */
  recent: Thread[];
  running: Readonly<Record<string, string>>;
  shownThread: Thread | undefined;
  sessionId: string | undefined;
  /** Whether "New chat" has nothing to leave: a new chat already shows. */
  newChatShown: boolean;
  menu: PanelMenu;
  onMenu: (menu: PanelMenu) => void;
  picking: PickMode;
  onPicker: () => void;
  onOpenThread: (id: string) => void;
  onOlderChats: () => void;
  onNewChat: () => void;
  onClose: () => void;
  onError: (error: string) => void;
  onDragStart: (event: PointerEvent<HTMLElement>) => void;
}

/** The panel's header: drag handle, title, thread switcher, session options, picker, new chat, close. */
export function ChiefHeader(props: HeaderProps) {
  const { title, appointedChief, menu, onMenu, picking, sessionId } = props;
  const pickerLabel = picking !== 'off' ? 'Stop selecting (Esc)' : 'Select an element on the page';
  return (
    <header
      className="cos-header flex cursor-grab items-center gap-1 border-b border-divider bg-content1 px-2 py-1.5 select-none active:cursor-grabbing"
      title="Drag to move"
      onPointerDown={props.onDragStart}
    >
      <LuGripVertical aria-hidden className="cos-grip size-4 shrink-0 text-default-400" />
      {appointedChief ? (
        <Link
          id="chief-appointed-brivet"
          size="sm"
          className="cos-title max-w-36 truncate font-semibold text-foreground"
          title="Open the appointed Chief of Staff’s Brivet detail page"
          aria-label={`Open ${title}'s Brivet detail page`}
          href="#"
          onPress={() => windowNavigator().openBrivets({ id: appointedChief.id, page: 'profile' })}
        >
          {title}
        </Link>
      ) : (
        <button
          type="button"
          disabled
          title="Default Chief of Staff"
          className="cos-title truncate text-sm font-semibold"
        >
          {title}
        </button>
      )}
      <ThreadSwitcher {...props} />
      <Dropdown isOpen={menu === 'session'} onOpenChange={(isOpen) => onMenu(isOpen ? 'session' : undefined)}>
        <DropdownTrigger>
          <Button isIconOnly size="sm" variant="light" aria-label="Session options">
            <LuEllipsis aria-hidden className="size-4" />
          </Button>
        </DropdownTrigger>
        <DropdownMenu
          aria-label="Session options"
          disabledKeys={sessionId ? [] : ['copy']}
          onAction={() => {
            if (sessionId) copyText(sessionId).catch(() => props.onError(COPY_FAILED));
          }}
        >
          <DropdownItem key="copy" description={sessionId ?? 'Available after a new agent session starts'}>
            Copy Session ID
          </DropdownItem>
        </DropdownMenu>
      </Dropdown>
      <Button
        isIconOnly
        size="sm"
        variant={picking !== 'off' ? 'flat' : 'light'}
        color={picking !== 'off' ? 'primary' : 'default'}
        className="cos-picker-control"
        title={pickerLabel}
        aria-label={pickerLabel}
        onPress={props.onPicker}
      >
        <LuCrosshair aria-hidden className="size-4" />
      </Button>
      <Button
        isIconOnly
        size="sm"
        variant="light"
        title="New chat"
        aria-label="New chat"
        isDisabled={props.newChatShown}
        onPress={props.onNewChat}
      >
        <LuSquarePen aria-hidden className="size-4" />
      </Button>
      <Button isIconOnly size="sm" variant="light" title="Close" aria-label="Close" onPress={props.onClose}>
        <LuX aria-hidden className="size-4" />
      </Button>
    </header>
  );
}

/** The shown chat's title, opening the recent chats and the way to the older ones. */
function ThreadSwitcher({ recent, running, shownThread, menu, onMenu, onOpenThread, onOlderChats }: HeaderProps) {
  const workingThreads = recent.filter((thread) => isRunning(thread, running)).length;
  return (
    <Dropdown isOpen={menu === 'threads'} onOpenChange={(isOpen) => onMenu(isOpen ? 'threads' : undefined)}>
      <DropdownTrigger>
        <Button
          size="sm"
          variant="light"
          title="Switch chat"
          className="cos-thread-switcher min-w-0 flex-1 justify-start"
          endContent={<LuChevronDown aria-hidden className="size-3.5 shrink-0" />}
        >
          {shownThread && isRunning(shownThread, running) && <WorkingDot />}
          <span className="truncate">{shownThread?.title ?? 'New chat'}</span>
          {workingThreads > 0 && (
            <span
              title="Agents working across threads"
              className="rounded-full bg-success px-1.5 text-[10px] font-semibold text-success-foreground"
            >
              {workingThreads}
            </span>
          )}
        </Button>
      </DropdownTrigger>
      <DropdownMenu
        aria-label="Chats"
        emptyContent="No chats yet"
        onAction={(key) => (key === 'older' ? onOlderChats() : onOpenThread(String(key)))}
        items={switcherItems(recent)}
      >
        {(item) => (
          <DropdownItem
            key={item.key}
            textValue={item.thread?.title ?? 'View older chats…'}
            endContent={
              item.thread && <span className="text-xs text-default-400">{relativeTime(item.thread.updatedAt)}</span>
            }
          >
            {item.thread ? (
              <span className="flex items-center gap-1.5">
                {isRunning(item.thread, running) && <WorkingDot />}
                {item.thread.title}
              </span>
            ) : (
              'View older chats…'
            )}
          </DropdownItem>
        )}
      </DropdownMenu>
    </Dropdown>
  );
}
