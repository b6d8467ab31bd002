// Conversation journals of the browser preview: JSON Lines text in local
// storage, kept to the same rules and limits as the native journal. A corrupt
// or conflicting journal is never repaired or overwritten here.
import type { JournalStore } from './journalStore';
import { chatKeyPrefix } from './keys';
import { conversationPreviewText } from './previewText';
import {
  checkChatUpdate,
  materializeChatMessages,
  utf8Length,
  validateJournalEvent,
  type ChatJournalEvent,
  type ChatScope,
  type ConversationPreview,
  type LocalChatMessage,
} from './records';

const MAX_EVENTS = 100_000;
const MAX_BYTES = 256 * 1024 * 1024;
const WRITE_FAILED =
  'Could not save local chat history. Storage may be full or disabled; the previous history was preserved.';

function readText(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    throw new Error('Local chat storage is unavailable. Your message was not saved.');
  }
}

function writeText(key: string, text: string): void {
  try {
    window.localStorage.setItem(key, text);
  } catch {
    throw new Error(WRITE_FAILED);
  }
}

function serialize(events: readonly ChatJournalEvent[]): string {
  return events.map((event) => JSON.stringify(event) + '\n').join('');
}

/** The distinct events of a stored journal, checked, in journal order. */
export function parseStoredJournal(text: string | null, conversationId: string): ChatJournalEvent[] {
  if (!text) return [];
  if (utf8Length(text) > MAX_BYTES) throw new Error('This local chat journal is too large to read safely.');
  const lines = (text.endsWith('\n') ? text.slice(0, -1) : text).split('\n');
  if (lines.length > MAX_EVENTS) throw new Error('This local chat journal has too many events to read safely.');
  const seen = new Map<string, string>();
  const events: ChatJournalEvent[] = [];
  for (const line of lines) {
    let event: unknown;
    try {
      event = JSON.parse(line);
    } catch {
      throw new Error(
        'The local chat journal is corrupt. Its contents were preserved; restore a backup before continuing.',
      );
    }
    validateJournalEvent(event, conversationId);
    const canonical = JSON.stringify(event);
    const earlier = seen.get(event.eventId);
    if (earlier !== undefined) {
      if (earlier !== canonical) throw new Error('Conflicting local chat event IDs. History was preserved.');
      continue;
    }
    seen.set(event.eventId, canonical);
    events.push(event);
  }
  materializeChatMessages(events);
  return events;
}

export function readPreviewJournal(key: string, conversationId: string): ChatJournalEvent[] {
  return parseStoredJournal(readText(key), conversationId);
}

export function appendPreviewEvent(key: string, event: ChatJournalEvent): void {
  const events = readPreviewJournal(key, event.threadId);
  const repeated = events.find((stored) => stored.eventId === event.eventId);
  if (repeated) {
    if (JSON.stringify(repeated) !== JSON.stringify(event)) {
      throw new Error('Conflicting local chat event ID. History was preserved.');
    }
    return;
  }
  const current = materializeChatMessages(events).find((message) => message.id === event.message.id);
  if (current) checkChatUpdate(current, event.message);
  const text = serialize([...events, event]);
  if (events.length >= MAX_EVENTS || utf8Length(text) > MAX_BYTES) {
    throw new Error('Local chat storage limit reached. Export or back up this conversation before continuing.');
  }
  writeText(key, text);
}

/** Appends events of one conversation in order with one write, as the native journal does. */
export function appendPreviewEvents(key: string, conversationId: string, batch: readonly ChatJournalEvent[]): void {
  const events = readPreviewJournal(key, conversationId);
  const storedEvents = new Map(events.map((event) => [event.eventId, event]));
  const current = new Map(materializeChatMessages(events).map((message) => [message.id, message]));
  const batchEvents = new Set<string>();
  const batchMessages = new Set<string>();
  const added: ChatJournalEvent[] = [];
  for (const event of batch) {
    if (event.threadId !== conversationId) throw new Error('Invalid append batch.');
    const repeated = storedEvents.get(event.eventId);
    if (repeated) {
      if (JSON.stringify(repeated) !== JSON.stringify(event)) {
        throw new Error('Conflicting local chat event ID. History was preserved.');
      }
      continue;
    }
    // A later version of a message within one batch would be checked against no stored state.
    if (batchEvents.has(event.eventId) || batchMessages.has(event.message.id)) throw new Error('Invalid append batch.');
    batchEvents.add(event.eventId);
    batchMessages.add(event.message.id);
    const stored = current.get(event.message.id);
    if (stored) checkChatUpdate(stored, event.message);
    added.push(event);
  }
  if (added.length === 0) return;
  const text = serialize([...events, ...added]);
  if (events.length + added.length > MAX_EVENTS || utf8Length(text) > MAX_BYTES) {
    throw new Error('Local chat storage limit reached. Export or back up this conversation before continuing.');
  }
  writeText(key, text);
}

export function appendPreviewDeletions(key: string, conversationId: string, batch: readonly ChatJournalEvent[]): void {
  const events = readPreviewJournal(key, conversationId);
  const current = new Map(materializeChatMessages(events).map((message) => [message.id, message]));
  for (const event of batch) {
    const stored = current.get(event.message.id);
    if (!stored || stored.deleted === true || stored.status === 'working') {
      throw new Error('A message changed before deletion.');
    }
    checkChatUpdate(stored, event.message);
    current.set(event.message.id, event.message);
  }
  const text = serialize([...events, ...batch]);
  if (events.length + batch.length > MAX_EVENTS || utf8Length(text) > MAX_BYTES) {
    throw new Error('Local chat storage limit reached.');
  }
  writeText(key, text);
}

function storageKeys(): string[] {
  try {
    const store = window.localStorage;
    const keys: string[] = [];
    for (let index = 0; index < store.length; index += 1) {
      const key = store.key(index);
      if (key !== null) keys.push(key);
    }
    return keys;
  } catch {
    throw new Error('Local chat storage is unavailable.');
  }
}

export function previewConversationPreviews(scope: ChatScope): Record<string, ConversationPreview> {
  const prefix = chatKeyPrefix(scope);
  const previews: Record<string, ConversationPreview> = {};
  for (const key of storageKeys().filter((candidate) => candidate.startsWith(prefix))) {
    let conversationId: string;
    try {
      conversationId = decodeURIComponent(key.slice(prefix.length));
    } catch {
      throw new Error('Invalid local chat storage key. History was preserved.');
    }
    const messages = materializeChatMessages(readPreviewJournal(key, conversationId));
    const last = messages.findLast((message: LocalChatMessage) => message.deleted !== true);
    if (last)
      previews[conversationId] = { lastMessagePreview: conversationPreviewText(last), updatedAt: last.createdAt };
  }
  return previews;
}

export const previewJournalStore: JournalStore = {
  async append(_scope, key, event) {
    appendPreviewEvent(key, event);
  },
  async appendBatch(_scope, key, conversationId, events) {
    appendPreviewEvents(key, conversationId, events);
  },
  async appendDeletions(_scope, key, conversationId, events) {
    appendPreviewDeletions(key, conversationId, events);
  },
  async read(_scope, key, conversationId) {
    return materializeChatMessages(readPreviewJournal(key, conversationId));
  },
  async previews(scope) {
    return previewConversationPreviews(scope);
  },
  // Remote runs are started by the desktop app only.
  async repliesWithUnfinishedRemoteRuns() {
    return new Set();
  },
};
