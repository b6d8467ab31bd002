// What a person can do with one message: the message's menu and the buttons
// under it render from this list, and each entry decides from the message's
// state whether it is shown and whether it may run now.
import type { HTMLAttributes } from 'react';
import type { ItemAction } from '../../kit/actions/offered';

/** The operations a message offers; one stable record for every message of the view. */
export interface MessageOperations {
  openReference: (href: string) => void;
  openBrivet: (brivetId: string) => void;
  showTrace: (messageId: string) => void;
  copyId: (messageId: string) => void;
  startSelection: (messageId: string) => void;
  toggleSelected: (messageId: string) => void;
  deleteMessage: (messageId: string) => void;
  discuss: (messageId: string) => void;
  /** Brings a message to the middle of the list. */
  showMessage: (messageId: string) => void;
  /** Makes the message the composer's reply target inside the open discussion. */
  replyInDiscussion: (messageId: string) => void;
  retry: (messageId: string) => void;
  /** Opens the setup of the Brivet's soul from one of its failed replies. */
  setUpSoul: (brivetId: string, messageId: string) => void;
  stop: () => void;
  /** Ends the part in the open discussion of the Brivet that sent this message. */
  stopDiscussing: (messageId: string) => void;
  selectionProps: (messageId: string) => HTMLAttributes<HTMLElement>;
}

/** One message's state as its actions see it. */
export interface MessageActionContext {
  messageId: string;
  operations: MessageOperations;
  /** A manager reads the conversation without taking part in it. */
  managerView: boolean;
  /** The conversation is replying or deleting. */
  busy: boolean;
  selecting: boolean;
  deletable: boolean;
  selectionPossible: boolean;
  retryable: boolean;
  /** The owner may open a discussion of this message. */
  discussable: boolean;
  /** The message is part of the open discussion. */
  inDiscussion: boolean;
}

export interface MessageAction extends ItemAction<MessageActionContext> {
  /** In the message's menu, or a button under the message. */
  place: 'menu' | 'button';
  danger?: boolean;
}

const repliable = (context: MessageActionContext) => context.inDiscussion && !context.managerView;
const takesPart = (context: MessageActionContext) => !context.managerView;

export const REPLY_IN_DISCUSSION_ACTION: MessageAction = {
  id: 'reply-in-discussion',
  title: 'Reply in discussion',
  place: 'button',
  shown: (context) => repliable(context) && !context.selecting,
  perform: ({ operations, messageId }) => operations.replyInDiscussion(messageId),
};

export const RETRY_ACTION: MessageAction = {
  id: 'retry',
  title: 'Retry reply',
  place: 'button',
  shown: (context) => context.retryable,
  enabled: (context) => !context.busy,
  perform: ({ operations, messageId }) => operations.retry(messageId),
};

/** In the order they show. The ids are the menu's item keys. */
export const MESSAGE_ACTIONS: readonly MessageAction[] = [
  {
    id: 'trace',
    title: 'Trace',
    place: 'menu',
    perform: ({ operations, messageId }) => operations.showTrace(messageId),
  },
  {
    id: 'discuss',
    title: 'Start discussion',
    place: 'menu',
    shown: (context) => context.discussable,
    perform: ({ operations, messageId }) => operations.discuss(messageId),
  },
  {
    id: 'reply',
    title: 'Reply in thread',
    place: 'menu',
    shown: repliable,
    perform: ({ operations, messageId }) => operations.replyInDiscussion(messageId),
  },
  {
    id: 'copy',
    title: 'Copy ID',
    place: 'menu',
    perform: ({ operations, messageId }) => operations.copyId(messageId),
  },
  {
    id: 'select',
    title: 'Select messages',
    place: 'menu',
    shown: takesPart,
    enabled: (context) => context.selectionPossible,
    perform: ({ operations, messageId }) => operations.startSelection(messageId),
  },
  {
    id: 'delete',
    title: 'Delete message',
    place: 'menu',
    danger: true,
    shown: takesPart,
    enabled: (context) => !context.busy && context.deletable,
    perform: ({ operations, messageId }) => operations.deleteMessage(messageId),
  },
  REPLY_IN_DISCUSSION_ACTION,
  RETRY_ACTION,
];

export const MESSAGE_MENU_ACTIONS = MESSAGE_ACTIONS.filter((action) => action.place === 'menu');

export function messageAction(id: string): MessageAction | undefined {
  return MESSAGE_ACTIONS.find((action) => action.id === id);
}
