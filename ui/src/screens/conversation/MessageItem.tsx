import { Button, Checkbox, Dropdown, DropdownItem, DropdownMenu, DropdownTrigger, Tooltip } from '@heroui/react';
import { memo, useEffect, useLayoutEffect, useRef, useState, type FocusEvent, type RefObject } from 'react';
import { LuEllipsisVertical, LuMessagesSquare, LuRotateCcw, LuSettings2, LuSquare } from 'react-icons/lu';
import { parseSetupQuestion } from '../../areas/behaviour/engine/setupQuestion';
import { offeredActions, runItemAction } from '../../kit/actions/offered';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { TaskActivityPills } from '../../areas/behaviour/notifications/TaskActivityPills';
import type { TaskActivity } from '../../areas/behaviour/remote/taskActivities';
import { ChatStatusLabel } from '../../areas/data/messages/ChatStatusLabel';
import { MarkdownBody } from '../../areas/data/messages/MarkdownBody';
import type { Reference } from '../../areas/data/messages/mentionPattern';
import { ToolConversationMessage } from '../../areas/data/messages/ToolConversationMessage';
import {
  MESSAGE_MENU_ACTIONS,
  messageAction,
  REPLY_IN_DISCUSSION_ACTION,
  RETRY_ACTION,
  type MessageActionContext,
  type MessageOperations,
} from './messageActions';
import { NonMemberNotices, type ChannelInvites } from './NonMemberNotices';

export type { MessageOperations } from './messageActions';

export interface MessageItemProps {
  message: LocalChatMessage;
  senderName: string;
  /** Set when a Brivet sent it. */
  brivetId: string | undefined;
  onBehalfOf: string | undefined;
  mine: boolean;
  references: readonly Reference[];
  operations: MessageOperations;
  managerView: boolean;
  busy: boolean;
  selecting: boolean;
  selected: boolean;
  deletable: boolean;
  selectionPossible: boolean;
  retryable: boolean;
  /** "Set up soul / <provider>" or "Choose soul" where the reply's soul needs setting up. */
  soulSetupLabel?: string;
  /** The owner may open a discussion of this message. */
  discussable?: boolean;
  /** The message is part of the open discussion, where the owner may reply to it. */
  inDiscussion?: boolean;
  /** For a discussion reply: the message it answers and who wrote that. */
  discussionParent?: { id: string; senderName: string };
  /** The viewer may stop this Brivet's part in the open discussion. */
  stopsDiscussing?: boolean;
  queuedNames: string | undefined;
  /** The reply's coding tool works on an SSH host, followed from before a relaunch: it can be stopped there. */
  stoppableRemoteRun?: boolean;
  /** What the task this reply serves is doing, under its working label. */
  activities?: readonly TaskActivity[];
  /** Set for the user's own messages in a channel. */
  invites: ChannelInvites | undefined;
}

const timeFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

export function formatMessageTime(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : timeFormat.format(date);
}

function initial(name: string): string {
  return name.trim().slice(0, 1).toUpperCase() || '?';
}

function MessageBody({ message, senderName, brivetId, references, operations }: MessageItemProps) {
  const setup =
    message.role === 'assistant' && message.status === 'complete' ? parseSetupQuestion(message.body) : undefined;
  if (setup) {
    return (
      <MarkdownBody
        body={setup.body}
        role="assistant"
        references={references}
        onOpenReference={operations.openReference}
      />
    );
  }
  if (message.role === 'assistant') {
    return (
      <ToolConversationMessage
        id={message.id}
        brivetName={brivetId ? senderName : 'Brivet'}
        body={message.body}
        status={message.status}
        references={references}
        onOpenReference={operations.openReference}
      />
    );
  }
  return (
    <MarkdownBody body={message.body} role="user" references={references} onOpenReference={operations.openReference} />
  );
}

/**
 * The row's menu and its model tooltip are drawn once the pointer or the focus
 * first reaches the row: a row scrolled past costs its text only. Focus that
 * arrived on an element drawn again is put back on its new self.
 */
const ENGAGE_AFTER_MS = 120;

function useEngaged() {
  const [engaged, setEngaged] = useState(false);
  const refocus = useRef<string | undefined>(undefined);
  const rowRef = useRef<HTMLElement>(null);
  // Rows carried past a still pointer by a scroll are not engaged: only a
  // pointer that stays on the row a moment draws its menu.
  const dwell = useRef<number | undefined>(undefined);
  useLayoutEffect(() => () => window.clearTimeout(dwell.current), []);
  const startDwell = () => {
    window.clearTimeout(dwell.current);
    dwell.current = window.setTimeout(() => setEngaged(true), ENGAGE_AFTER_MS);
  };
  useLayoutEffect(() => {
    const key = refocus.current;
    if (!engaged || key === undefined) return;
    refocus.current = undefined;
    const target = rowRef.current?.querySelector<HTMLElement>(`[data-focus-key="${key}"]`);
    if (target && document.activeElement !== target) target.focus();
  }, [engaged]);
  const rowProps = engaged
    ? {}
    : {
        onPointerEnter: startDwell,
        // A row drawn anew under a resting pointer gets no enter: the next move starts its rest.
        onPointerMove: () => {
          if (dwell.current === undefined) startDwell();
        },
        onPointerLeave: () => {
          window.clearTimeout(dwell.current);
          dwell.current = undefined;
        },
        onFocus: (event: FocusEvent<HTMLElement>) => {
          refocus.current = event.target.dataset.focusKey;
          setEngaged(true);
        },
      };
  const engage = (focusKey?: string) => {
    refocus.current = focusKey;
    setEngaged(true);
  };
  return { engaged, engage, rowRef, rowProps };
}

const MENU_BUTTON_CLASS = 'opacity-60 group-hover:opacity-100 data-[focus-visible=true]:opacity-100';

/**
 * The model tooltip's open state. The kit closes it when the pointer leaves
 * the sender's line; a pointer that rests while the page moves under it (the
 * list scrolls, a dialog opens over it, the focus goes elsewhere) sends no
 * such news, so those close it too.
 */
function useModelTooltip(rowRef: RefObject<HTMLElement | null>) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const focused = (event: globalThis.FocusEvent) => {
      if (!(event.target instanceof Node && rowRef.current?.contains(event.target))) close();
    };
    document.addEventListener('scroll', close, true);
    document.addEventListener('focusin', focused);
    window.addEventListener('blur', close);
    return () => {
      document.removeEventListener('scroll', close, true);
      document.removeEventListener('focusin', focused);
      window.removeEventListener('blur', close);
    };
  }, [open, rowRef]);
  return [open, setOpen] as const;
}

function MessageItemView(props: MessageItemProps) {
  const { message, senderName, brivetId, onBehalfOf, mine, operations, managerView, busy } = props;
  const { engaged, engage, rowRef, rowProps } = useEngaged();
  const [modelShown, setModelShown] = useModelTooltip(rowRef);
  const [menuOpen, setMenuOpen] = useState(false);
  const { selecting, selected, deletable, selectionPossible, retryable, queuedNames } = props;
  const context: MessageActionContext = {
    messageId: message.id,
    operations,
    managerView,
    busy,
    selecting,
    deletable,
    selectionPossible,
    retryable,
    discussable: props.discussable === true,
    inDiscussion: props.inDiscussion === true,
  };
  const menu = offeredActions(MESSAGE_MENU_ACTIONS, context);
  const [replyButton] = offeredActions([REPLY_IN_DISCUSSION_ACTION], context);
  const [retryButton] = offeredActions([RETRY_ACTION], context);
  const time = formatMessageTime(message.createdAt);
  const working = message.status === 'working';
  const settable =
    brivetId !== undefined &&
    props.soulSetupLabel !== undefined &&
    !selecting &&
    (message.status === 'failed' || message.status === 'interrupted');
  const showsModel = message.model !== undefined || brivetId !== undefined || message.role === 'assistant';
  const modelText = `Soul / model: ${message.responseModel ?? message.model ?? 'not recorded for this message'}`;
  const avatarClass = 'flex size-9 shrink-0 items-center justify-center rounded-full text-sm font-semibold';

  const meta = (
    <div className="flex flex-wrap items-baseline gap-x-2 text-sm">
      {brivetId ? (
        <button
          type="button"
          data-focus-key="sender"
          onClick={() => operations.openBrivet(brivetId)}
          className="rounded-small font-semibold text-foreground outline-none hover:underline focus-visible:ring-2 focus-visible:ring-focus"
        >
          {senderName}
        </button>
      ) : (
        <span className="font-semibold text-foreground">{senderName}</span>
      )}
      {onBehalfOf && <span className="text-xs text-default-500">on behalf of {onBehalfOf}</span>}
      <time dateTime={message.createdAt} className="text-xs text-default-400">
        {time}
      </time>
    </div>
  );

  return (
    <article
      ref={rowRef}
      id={`message-${message.id}`}
      aria-label={`${senderName} at ${time}`}
      data-status={message.status}
      className={`group relative flex gap-3 rounded-large px-3 py-2 transition-colors ${
        selected ? 'bg-primary-50' : 'hover:bg-default-50'
      }`}
      {...operations.selectionProps(message.id)}
      {...rowProps}
    >
      {selecting && (
        <Checkbox
          aria-label={`Select message from ${senderName || 'Unknown'} at ${time}`}
          isSelected={selected}
          isDisabled={!deletable}
          onValueChange={() => operations.toggleSelected(message.id)}
          className="self-start pt-2"
        />
      )}
      {brivetId ? (
        <button
          type="button"
          aria-label={`Open ${senderName}'s detail page`}
          onClick={() => operations.openBrivet(brivetId)}
          className={`${avatarClass} bg-secondary-100 text-secondary-700 outline-none focus-visible:ring-2 focus-visible:ring-focus`}
        >
          {initial(senderName)}
        </button>
      ) : (
        <span
          aria-hidden
          className={`${avatarClass} ${mine ? 'bg-primary-100 text-primary-700' : 'bg-default-200 text-default-700'}`}
        >
          {initial(senderName)}
        </span>
      )}
      <div className="min-w-0 flex-1">
        <div className="flex items-start gap-2">
          <div className="min-w-0 flex-1">
            {showsModel && engaged ? (
              <Tooltip
                content={modelText}
                delay={250}
                placement="top-start"
                isOpen={modelShown}
                onOpenChange={setModelShown}
              >
                {meta}
              </Tooltip>
            ) : (
              meta
            )}
          </div>
          {working && props.stopsDiscussing && (
            <Button
              size="sm"
              variant="flat"
              startContent={<LuSquare aria-hidden className="size-3 fill-current" />}
              onPress={() => operations.stopDiscussing(message.id)}
            >
              Stop Discussing
            </Button>
          )}
          {working && (busy || props.stoppableRemoteRun === true) && !mine && !props.stopsDiscussing && (
            <Button
              size="sm"
              variant="flat"
              startContent={<LuSquare aria-hidden className="size-3 fill-current" />}
              onPress={operations.stop}
            >
              Stop reply
            </Button>
          )}
          {!selecting && !engaged && (
            // Looks and sits as the menu's button; focusing it draws the real one in its place.
            <button
              type="button"
              aria-label="Message actions"
              aria-haspopup="menu"
              data-focus-key="menu"
              onClick={() => {
                setMenuOpen(true);
                engage('menu');
              }}
              className={`${MENU_BUTTON_CLASS} inline-flex size-8 min-w-8 items-center justify-center rounded-small text-default-foreground outline-none`}
            >
              <LuEllipsisVertical aria-hidden className="size-4" />
            </button>
          )}
          {!selecting && engaged && (
            <Dropdown placement="bottom-end" isOpen={menuOpen} onOpenChange={setMenuOpen}>
              <DropdownTrigger>
                <Button
                  isIconOnly
                  size="sm"
                  variant="light"
                  aria-label="Message actions"
                  data-focus-key="menu"
                  className={MENU_BUTTON_CLASS}
                >
                  <LuEllipsisVertical aria-hidden className="size-4" />
                </Button>
              </DropdownTrigger>
              <DropdownMenu
                aria-label="Message actions"
                disabledKeys={menu.filter((offered) => !offered.enabled).map((offered) => offered.action.id)}
                onAction={(key) => runItemAction(messageAction(String(key)), context)}
              >
                {menu.map(({ action }) =>
                  action.danger ? (
                    <DropdownItem key={action.id} className="text-danger" color="danger">
                      {action.title}
                    </DropdownItem>
                  ) : (
                    <DropdownItem key={action.id}>{action.title}</DropdownItem>
                  ),
                )}
              </DropdownMenu>
            </Dropdown>
          )}
        </div>
        {props.discussionParent && (
          <button
            type="button"
            onClick={() => operations.showMessage(props.discussionParent!.id)}
            className="mt-0.5 flex items-center gap-1 rounded-small text-xs text-secondary outline-none hover:underline focus-visible:ring-2 focus-visible:ring-focus"
          >
            <LuMessagesSquare aria-hidden className="size-3" />
            Discussion reply to {props.discussionParent.senderName}
          </button>
        )}
        {/* One body element in every state, so a reply that completes keeps its parsed body. */}
        {(!working || message.body.trim() !== '') && (
          <div className="mt-0.5 text-[0.9375rem] leading-relaxed text-foreground">
            <MessageBody {...props} />
          </div>
        )}
        {working &&
          (mine ? (
            <span role="status" className="chat-status chat-status--working text-sm text-default-500">
              Sending…
            </span>
          ) : (
            <ChatStatusLabel status="working" className="chat-status" />
          ))}
        {working && props.activities && props.activities.length > 0 && (
          <TaskActivityPills id={`message-${message.id}`} activities={props.activities} />
        )}
        <NonMemberNotices invites={props.invites} text={message.body} className="mt-1" />
        {replyButton && (
          <Button
            size="sm"
            variant="light"
            color="secondary"
            className="mt-1 h-7 px-2"
            startContent={<LuMessagesSquare aria-hidden className="size-3.5" />}
            isDisabled={!replyButton.enabled}
            onPress={() => runItemAction(replyButton.action, context)}
          >
            {replyButton.action.title}
          </Button>
        )}
        {queuedNames && <p className="mt-1 text-xs text-default-500">Queued for {queuedNames}</p>}
        {message.error && (
          <p role="alert" className="mt-1 text-sm text-danger">
            {message.error}
          </p>
        )}
        {(retryButton || settable) && (
          <div className="mt-1 flex flex-wrap gap-2">
            {retryButton && (
              <Button
                size="sm"
                variant="flat"
                startContent={<LuRotateCcw aria-hidden className="size-3.5" />}
                isDisabled={!retryButton.enabled}
                onPress={() => runItemAction(retryButton.action, context)}
              >
                {retryButton.action.title}
              </Button>
            )}
            {settable && (
              <Button
                size="sm"
                variant="flat"
                color="primary"
                startContent={<LuSettings2 aria-hidden className="size-3.5" />}
                onPress={() => operations.setUpSoul(brivetId, message.id)}
              >
                {props.soulSetupLabel}
              </Button>
            )}
          </div>
        )}
      </div>
    </article>
  );
}

const sameActivities = (a: readonly TaskActivity[] | undefined, b: readonly TaskActivity[] | undefined) =>
  a === b || JSON.stringify(a) === JSON.stringify(b);

/**
 * Whether a row may keep what it drew. The view hands every row the same
 * operations and references; the values it builds afresh on each render (the
 * discussion parent, the activities) are compared by what they say.
 */
export function sameMessageItemProps(before: MessageItemProps, after: MessageItemProps): boolean {
  for (const key of Object.keys(after) as (keyof MessageItemProps)[]) {
    if (key === 'discussionParent') {
      const [a, b] = [before.discussionParent, after.discussionParent];
      if (a?.id !== b?.id || a?.senderName !== b?.senderName) return false;
    } else if (key === 'activities') {
      if (!sameActivities(before.activities, after.activities)) return false;
    } else if (!Object.is(before[key], after[key])) {
      return false;
    }
  }
  return Object.keys(before).length === Object.keys(after).length;
}

/** One message: avatar, sender and time, body, status and the actions on it. */
export const MessageItem = memo(MessageItemView, sameMessageItemProps);
