// What the conversation view derives from the workspace and the session on
// every render: who may do what, which messages can be deleted or retried,
// and who is still queued to answer.
import type { DiscussionStatus } from '../../areas/behaviour/engine/discussionRules';
import { canModerate } from '../../areas/behaviour/engine/moderation';
import { isDiscussionMessage } from '../../areas/data/conversations/events';
import type { DeliveryReceipt } from '../../areas/data/conversations/types';
import { displayMessageBody } from '../../areas/behaviour/engine/displayBody';
import { toolConversationSummary } from '../../areas/data/messages/toolTranscript';
import { previewLine } from '../../areas/data/journal/previewText';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import type { ReportedPreview } from '../../areas/data/workspace/workspaceStore';
import { canViewConversation } from '../../areas/data/workspace/rules';
import { sameConversation } from '../../areas/data/workspace/conversationIdentity';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';

/**
 * What the conversation shows of the workspace: its people, Brivets, org chart
 * and settings, and of the conversations only the channels (mentions and
 * references name them).
 */
export type ShownWorkspace = Pick<
  DerivedWorkspaceSnapshot,
  'workspace' | 'me' | 'participants' | 'brivets' | 'orgChart'
> & {
  conversations: readonly Conversation[];
};

const NO_CHANNELS: readonly Conversation[] = [];

/** The workspace's channels, for a selector of the workspace store. */
export function workspaceChannels(state: { snapshot?: DerivedWorkspaceSnapshot }): readonly Conversation[] {
  return state.snapshot?.conversations.filter((conversation) => conversation.kind === 'channel') ?? NO_CHANNELS;
}

/** The same channels unless one was added, removed, renamed or changed its members. */
export function sameChannels(a: readonly Conversation[], b: readonly Conversation[]): boolean {
  return a === b || (a.length === b.length && a.every((channel, index) => sameConversation(channel, b[index])));
}

export interface Permissions {
  mayView: boolean;
  /** A manager reading a report's conversation without being in it. */
  managerView: boolean;
  moderates: boolean;
}

export function conversationPermissions(snapshot: ShownWorkspace, conversation: Conversation): Permissions {
  const mayView = canViewConversation(snapshot, conversation);
  const member = conversation.participantIds.includes(snapshot.me.id);
  return {
    mayView,
    managerView: mayView && !member,
    moderates: canModerate(snapshot.workspace, conversation, snapshot.me.id, true),
  };
}

/** Whether the user may delete a shown message: not in manager view, never a working one. */
export function isDeletableMessage(message: LocalChatMessage, userId: string, permissions: Permissions): boolean {
  return (
    !permissions.managerView &&
    message.deleted !== true &&
    message.status !== 'working' &&
    (permissions.moderates || message.senderId === userId)
  );
}

/** Shown messages the user may delete. */
export function deletableMessageIds(
  messages: readonly LocalChatMessage[],
  userId: string,
  permissions: Permissions,
): string[] {
  if (permissions.managerView) return [];
  return messages.filter((message) => isDeletableMessage(message, userId, permissions)).map((message) => message.id);
}

/**
 * Messages by id, the index built at the first look-up: a long channel's
 * list changes with every message shown, and most changes look nothing up.
 */
export function messageLookup(messages: readonly LocalChatMessage[]): (id: string) => LocalChatMessage | undefined {
  let byId: Map<string, LocalChatMessage> | undefined;
  return (id) => {
    byId ??= new Map(messages.map((message) => [message.id, message]));
    return byId.get(id);
  };
}

/** The last failed or interrupted reply of each member Brivet in the latest owner turn. */
export function retryableMessageIds(
  messages: readonly LocalChatMessage[],
  conversation: Conversation,
  brivetIds: ReadonlySet<string>,
): Set<string> {
  const lastUser = messages.findLast((message) => message.role === 'user');
  const retryable = new Set<string>();
  if (!lastUser) return retryable;
  const turnId = lastUser.turnId ?? lastUser.id;
  const lastOfBrivet = new Map<string, LocalChatMessage>();
  for (const message of messages) {
    if (message.role === 'assistant' && message.turnId === turnId) lastOfBrivet.set(message.senderId, message);
  }
  for (const [senderId, message] of lastOfBrivet) {
    if (
      brivetIds.has(senderId) &&
      conversation.participantIds.includes(senderId) &&
      !isDiscussionMessage(message) &&
      (message.status === 'failed' || message.status === 'interrupted')
    ) {
      retryable.add(message.id);
    }
  }
  return retryable;
}

/** Per message, the names of Brivets whose addressed deliveries of it still wait. */
export function queuedFor(
  events: readonly DeliveryReceipt[],
  nameOf: (brivetId: string) => string | undefined,
): Map<string, string[]> {
  const queued = new Map<string, string[]>();
  for (const event of events) {
    if (event.status !== 'queued' || !event.addressed) continue;
    const name = nameOf(event.brivetId);
    if (name === undefined) continue;
    const names = queued.get(event.messageId) ?? [];
    if (!names.includes(name)) names.push(name);
    queued.set(event.messageId, names);
  }
  return queued;
}

/** The message the sidebar previews: the last sent or complete one with a body. */
export function previewMessage(messages: readonly LocalChatMessage[]): LocalChatMessage | undefined {
  return messages.findLast(
    (message) => message.body.trim() !== '' && (message.status === 'sent' || message.status === 'complete'),
  );
}

/** "Message <name>", or the org-chart thread's own prompt. */
export function composerLabel(conversation: Conversation, title: string): string {
  return conversation.purpose === 'org-chart' ? 'Ask the Chief of Staff about the org chart' : `Message ${title}`;
}

/** The messages of the open discussion: the owner may reply inside it to any of them. */
export function discussionMessageIds(discussion: DiscussionStatus | undefined): ReadonlySet<string> {
  return new Set(discussion?.messageIds ?? []);
}

/**
 * The composer's line for a reply target: inside the open discussion, or
 * ended once the target left it (the discussion closed, or another opened).
 */
export function replyTargetLine(
  discussion: DiscussionStatus | undefined,
  targetId: string | undefined,
): 'Replying in discussion' | 'Discussion ended' | undefined {
  if (targetId === undefined) return undefined;
  return discussion?.messageIds.includes(targetId) ? 'Replying in discussion' : 'Discussion ended';
}

/** The message a discussion reply answers, when it is still in the list. */
export function discussionParentOf(
  message: Pick<LocalChatMessage, 'turnId' | 'replyToMessageId'>,
  messageById: (id: string) => LocalChatMessage | undefined,
): LocalChatMessage | undefined {
  if (!isDiscussionMessage(message) || message.replyToMessageId === undefined) return undefined;
  return messageById(message.replyToMessageId);
}

/**
 * Whether one stored time is later than another. Stored times are UTC in one
 * shape, with or without milliseconds, so their text compares as their time
 * does once both carry milliseconds: no date is parsed, which matters for a
 * channel of thousands of messages.
 */
function laterTime(a: string, b: string): boolean {
  const withMilliseconds = (time: string) => (time.length === 20 ? `${time.slice(0, 19)}.000Z` : time);
  return a.length === b.length ? a > b : withMilliseconds(a) > withMilliseconds(b);
}

/**
 * What the conversation list shows for this conversation: the last message
 * with words that was sent or completed, as people read it, and the time of
 * the newest message shown, whatever its state.
 */
export function newestPreview(messages: readonly LocalChatMessage[]): ReportedPreview | undefined {
  for (let index = messages.length - 1; index >= 0; index--) {
    const message = messages[index]!;
    if (message.status !== 'sent' && message.status !== 'complete') continue;
    const shown = displayMessageBody(message);
    const text = previewLine(message.role === 'assistant' ? toolConversationSummary(shown) : shown);
    if (text === '') continue;
    let seenUntil = message.createdAt;
    for (const other of messages) if (laterTime(other.createdAt, seenUntil)) seenUntil = other.createdAt;
    return { lastMessagePreview: text, updatedAt: message.createdAt, seenUntil };
  }
  return undefined;
}

/** Who may write in a conversation, by id: names, and whether each is a Brivet. */
export function memberDirectory(snapshot: ShownWorkspace): Map<string, { name: string; brivet: boolean }> {
  const byId = new Map<string, { name: string; brivet: boolean }>();
  for (const person of [snapshot.me, ...snapshot.participants])
    byId.set(person.id, { name: person.displayName, brivet: false });
  for (const brivet of snapshot.brivets) byId.set(brivet.id, { name: brivet.displayName, brivet: true });
  return byId;
}
