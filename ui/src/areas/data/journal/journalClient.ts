// The interface's door to the conversation journals. Every call for one
// conversation runs through that conversation's queue, so a read never
// overtakes an append issued before it, from any session of the page.
import { hostBackend } from '../../../native/backend';
import { forEachInSlices } from '../../../kit/pageSlices';
import { SerialQueue } from '../../../kit/serialQueue';
import { desktopJournalStore } from './journalStore';
import { chatKeyPrefix, conversationKey } from './keys';
import { previewJournalStore } from './previewJournal';
import {
  newJournalEvent,
  normalizeChatScope,
  validateChatMessage,
  type ChatJournalEvent,
  type ChatScope,
  type ConversationPreview,
  type LocalChatMessage,
} from './records';

const INTERRUPTED_ERROR = 'Interrupted when Brivet closed. Send a new message to continue.';
const MAX_DELETION_BATCH = 100_000;

const journalStore = hostBackend({ desktop: desktopJournalStore, preview: previewJournalStore });
const queue = new SerialQueue();
/** Conversations already read by this page: their interrupted replies were rewritten once. */
const readConversations = new Set<string>();
/** Messages this page started writing; a reply still "working" here is not interrupted. */
const liveMessages = new Set<string>();

function messageKey(key: string, messageId: string): string {
  return `${key}:${encodeURIComponent(messageId)}`;
}

function deepCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

function writeEvent(scope: ChatScope, key: string, event: ChatJournalEvent): Promise<void> {
  return journalStore().append(scope, key, event);
}

type SavedListener = (scope: ChatScope, message: LocalChatMessage) => void;
const savedListeners = new Set<SavedListener>();

/** Calls the listener after each message saved by `appendChatMessage`; returns the function that stops it. */
export function onChatMessageSaved(listener: SavedListener): () => void {
  savedListeners.add(listener);
  return () => {
    savedListeners.delete(listener);
  };
}

/** Saves one version of a message. */
export async function appendChatMessage(scope: ChatScope, message: LocalChatMessage): Promise<void> {
  const normalized = normalizeChatScope(scope);
  validateChatMessage(message);
  const copy = deepCopy(message);
  const key = conversationKey(normalized, copy.conversationId);
  const event = newJournalEvent(copy);
  liveMessages.add(messageKey(key, copy.id));
  await queue.run(key, () => writeEvent(normalized, key, event));
  for (const listener of savedListeners) {
    try {
      listener(normalized, copy);
    } catch {
      // What follows a save never undoes it.
    }
  }
}

/** Saves messages of one conversation in order, with one write: those already saved are left as they are. */
export async function appendChatMessages(scope: ChatScope, messages: readonly LocalChatMessage[]): Promise<void> {
  const normalized = normalizeChatScope(scope);
  const conversationId = messages[0]?.conversationId;
  if (conversationId === undefined) return;
  const events = messages.map((message) => {
    validateChatMessage(message);
    if (message.conversationId !== conversationId) throw new Error('Invalid append batch.');
    return newJournalEvent(deepCopy(message));
  });
  const key = conversationKey(normalized, conversationId);
  for (const event of events) liveMessages.add(messageKey(key, event.message.id));
  await queue.run(key, () => journalStore().appendBatch(normalized, key, conversationId, events));
}

/** Stores a batch of deleted messages of one conversation: all of it or none. */
export async function saveMessageDeletions(scope: ChatScope, messages: readonly LocalChatMessage[]): Promise<void> {
  const normalized = normalizeChatScope(scope);
  if (!Array.isArray(messages) || messages.length === 0 || messages.length > MAX_DELETION_BATCH) {
    throw new Error('Invalid deletion batch size.');
  }
  // The checks above also stand for callers without types: the first entry may be anything.
  const conversationId = (messages[0] as LocalChatMessage | undefined)?.conversationId;
  const events = messages.map((message) => {
    try {
      validateChatMessage(message);
    } catch {
      throw new Error('Invalid batch deletion.');
    }
    if (message.deleted !== true || !message.deletion || message.conversationId !== conversationId) {
      throw new Error('Invalid batch deletion.');
    }
    return newJournalEvent(deepCopy(message));
  });
  const key = conversationKey(normalized, conversationId);
  await queue.run(key, () => journalStore().appendDeletions(normalized, key, conversationId as string, events));
}

// A long journal is checked in slices, so that reading it never holds the window still.
async function checkedMessages(value: unknown, conversationId: string): Promise<LocalChatMessage[]> {
  if (!Array.isArray(value)) throw new Error('Invalid response from local chat storage.');
  const ids = new Set<string>();
  await forEachInSlices(value as unknown[], (message) => {
    validateChatMessage(message);
    if (message.conversationId !== conversationId || ids.has(message.id)) {
      throw new Error('Local chat storage returned a conflicting conversation.');
    }
    ids.add(message.id);
  });
  return value as LocalChatMessage[];
}

/**
 * The replies whose saved remote run has not ended; none when the runs cannot
 * be read, so that such a reply is taken for interrupted as any other.
 */
async function unfinishedRemoteReplies(scope: ChatScope, conversationId: string): Promise<Set<string>> {
  try {
    return await journalStore().repliesWithUnfinishedRemoteRuns(scope, conversationId);
  } catch {
    return new Set();
  }
}

/** The messages of a conversation, deleted ones included, sorted by creation. */
export async function readChatJournal(scope: ChatScope, conversationId: string): Promise<LocalChatMessage[]> {
  const normalized = normalizeChatScope(scope);
  const key = conversationKey(normalized, conversationId);
  return queue.run(key, async () => {
    const loaded = await journalStore().read(normalized, key, conversationId);
    const messages = await checkedMessages(loaded, conversationId);
    if (readConversations.has(key)) return messages;
    // Replies an earlier page left working can never finish now, unless their
    // coding tool still works on an SSH host: that run settles them when it ends.
    const left = new Set(
      messages
        .filter(
          (message) =>
            message.deleted !== true && message.status === 'working' && !liveMessages.has(messageKey(key, message.id)),
        )
        .map((message) => message.id),
    );
    const stillRunning =
      left.size === 0 ? new Set<string>() : await unfinishedRemoteReplies(normalized, conversationId);
    const result: LocalChatMessage[] = [];
    for (const message of messages) {
      if (left.has(message.id) && !stillRunning.has(message.id)) {
        const interrupted: LocalChatMessage = { ...message, status: 'interrupted', error: INTERRUPTED_ERROR };
        await writeEvent(normalized, key, newJournalEvent(interrupted));
        result.push(interrupted);
      } else {
        result.push(message);
      }
    }
    readConversations.add(key);
    return result;
  });
}

/** The last visible message of every conversation of the scope, by conversation id. */
export async function readChatPreviews(scope: ChatScope): Promise<Record<string, ConversationPreview>> {
  const normalized = normalizeChatScope(scope);
  // A preview must never miss a write just made.
  await queue.settled(chatKeyPrefix(normalized));
  return journalStore().previews(normalized);
}
