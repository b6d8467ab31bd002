// The records of a conversation journal and their checks. The native journal
// applies the same rules and is the authority; checking here first means a
// refused message never leaves the page, and the browser preview keeps
// journals to exactly the same rules.

import type {
  ChatScope,
  MessageStatus,
  MediaReference,
  LocalChatImage,
  DeletionAudit,
  LocalChatMessage,
  ChatJournalEvent,
  ConversationPreview,
} from '../../../native/records/journal';

export type {
  ChatScope,
  MessageStatus,
  MediaReference,
  LocalChatImage,
  DeletionAudit,
  LocalChatMessage,
  ChatJournalEvent,
  ConversationPreview,
};

const encoder = new TextEncoder();

export function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

/** Whether the text takes at most `maxBytes` in UTF-8, encoded only when its length leaves that open. */
export function utf8Within(text: string, maxBytes: number): boolean {
  // A UTF-16 unit takes one to three bytes (a surrogate pair, two units, takes four).
  if (text.length * 3 <= maxBytes) return true;
  if (text.length > maxBytes) return false;
  return utf8Length(text) <= maxBytes;
}

const CONTROL_CHARACTER = /[\u0000-\u001f\u007f-\u009f]/;

export function hasControlCharacter(text: string): boolean {
  return CONTROL_CHARACTER.test(text);
}

/** A non-empty string equal to its trimmed form, without control characters, within the byte limit. */
export function isIdentifierText(value: unknown, maxBytes: number): value is string {
  return (
    typeof value === 'string' &&
    value !== '' &&
    value === value.trim() &&
    !hasControlCharacter(value) &&
    utf8Within(value, maxBytes)
  );
}

function isFreeText(value: unknown, maxBytes: number): value is string {
  return typeof value === 'string' && utf8Within(value, maxBytes);
}

const TIMESTAMP_SHAPE = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3})?Z$/;

/** A UTC timestamp in one of the journal's two forms that names a real instant. */
export function isCanonicalTimestamp(value: unknown): value is string {
  if (typeof value !== 'string' || !TIMESTAMP_SHAPE.test(value)) return false;
  const time = Date.parse(value);
  if (Number.isNaN(time)) return false;
  // A date such as 30 February parses by rolling over; writing it back shows that.
  const expected = value.length === 20 ? `${value.slice(0, 19)}.000Z` : value;
  return new Date(time).toISOString() === expected;
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Whether the object has exactly these own keys, in any order. */
export function hasExactKeys(value: Record<string, unknown>, keys: readonly string[]): boolean {
  const own = Object.keys(value);
  return own.length === keys.length && keys.every((key) => Object.hasOwn(value, key));
}

const MESSAGE_STATUSES: readonly string[] = ['sent', 'working', 'complete', 'failed', 'interrupted'];
const REQUIRED_MESSAGE_KEYS = ['id', 'conversationId', 'senderId', 'body', 'createdAt', 'status'] as const;
const OPTIONAL_MESSAGE_KEYS = [
  'role',
  'turnId',
  'model',
  'error',
  'deleted',
  'deletion',
  'images',
  'replyToMessageId',
  'eventDepth',
  'contentFormat',
  'onBehalfOfBrivetId',
  'runtimeEventId',
  'responseModel',
] as const;
const MESSAGE_KEYS = new Set<string>([...REQUIRED_MESSAGE_KEYS, ...OPTIONAL_MESSAGE_KEYS]);

export const MAX_BODY_BYTES = 1_048_576;
const MAX_ID_BYTES = 256;
const MAX_ERROR_BYTES = 4_096;
const MAX_IMAGES = 16;
const MAX_ALT_BYTES = 512;
const MAX_MEDIA_BYTES = 16 * 1024 * 1024;
const MIME_TYPES: readonly string[] = ['image/png', 'image/jpeg', 'image/webp'];

export function isMediaReference(value: unknown): value is MediaReference {
  return (
    isPlainObject(value) &&
    hasExactKeys(value, ['byteLength', 'id', 'mimeType']) &&
    typeof value.id === 'string' &&
    /^[0-9a-f]{64}$/.test(value.id) &&
    typeof value.mimeType === 'string' &&
    MIME_TYPES.includes(value.mimeType) &&
    Number.isInteger(value.byteLength) &&
    (value.byteLength as number) > 0 &&
    (value.byteLength as number) <= MAX_MEDIA_BYTES
  );
}

function areValidImages(images: unknown[]): boolean {
  const seen = new Set<string>();
  for (const image of images) {
    if (!isPlainObject(image) || !Object.hasOwn(image, 'media')) return false;
    if (Object.keys(image).some((key) => key !== 'media' && key !== 'alt')) return false;
    if (!isMediaReference(image.media)) return false;
    if (
      image.alt !== undefined &&
      (typeof image.alt !== 'string' || !utf8Within(image.alt, MAX_ALT_BYTES) || hasControlCharacter(image.alt))
    ) {
      return false;
    }
    if (seen.has(image.media.id)) return false;
    seen.add(image.media.id);
  }
  return true;
}

const optionalIdentifier = (value: unknown) => value === undefined || isIdentifierText(value, MAX_ID_BYTES);

/** Checks a message against the journal's record rules; throws the first failing rule's sentence. */
export function validateChatMessage(message: unknown): asserts message is LocalChatMessage {
  if (
    !isPlainObject(message) ||
    !REQUIRED_MESSAGE_KEYS.every((key) => Object.hasOwn(message, key)) ||
    Object.keys(message).some((key) => !MESSAGE_KEYS.has(key))
  ) {
    throw new Error('Invalid local chat message fields.');
  }
  if (
    !isIdentifierText(message.id, MAX_ID_BYTES) ||
    !isIdentifierText(message.conversationId, MAX_ID_BYTES) ||
    !isIdentifierText(message.senderId, MAX_ID_BYTES) ||
    !isFreeText(message.body, MAX_BODY_BYTES) ||
    !isCanonicalTimestamp(message.createdAt) ||
    typeof message.status !== 'string' ||
    !MESSAGE_STATUSES.includes(message.status)
  ) {
    throw new Error('Invalid or oversized local chat message.');
  }
  if (message.deleted !== undefined && typeof message.deleted !== 'boolean') {
    throw new Error('Invalid local chat deletion flag.');
  }
  if (message.deletion !== undefined) {
    const deletion = message.deletion;
    if (
      message.deleted !== true ||
      !isPlainObject(deletion) ||
      !hasExactKeys(deletion, ['actorId', 'requestId']) ||
      !isIdentifierText(deletion.actorId, MAX_ID_BYTES) ||
      !isIdentifierText(deletion.requestId, MAX_ID_BYTES)
    ) {
      throw new Error('Invalid local chat deletion audit.');
    }
  }
  if (message.contentFormat !== undefined && message.contentFormat !== 'final') {
    throw new Error('Invalid local chat content format.');
  }
  if (message.role !== undefined && message.role !== 'user' && message.role !== 'assistant') {
    throw new Error('Invalid local chat message role.');
  }
  if (!optionalIdentifier(message.turnId)) throw new Error('Invalid local chat turn ID.');
  if (!optionalIdentifier(message.replyToMessageId)) throw new Error('Invalid event reply parent.');
  if (
    message.eventDepth !== undefined &&
    !(
      Number.isInteger(message.eventDepth) &&
      (message.eventDepth as number) >= 0 &&
      (message.eventDepth as number) <= 4
    )
  ) {
    throw new Error('Invalid event depth.');
  }
  if (!optionalIdentifier(message.onBehalfOfBrivetId)) throw new Error('Invalid represented Brivet.');
  if (!optionalIdentifier(message.runtimeEventId)) throw new Error('Invalid runtime event reference.');
  if (!optionalIdentifier(message.responseModel)) throw new Error('Invalid response model.');
  if (!optionalIdentifier(message.model)) throw new Error('Invalid local chat model ID.');
  if (message.error !== undefined && !isFreeText(message.error, MAX_ERROR_BYTES)) {
    throw new Error('Invalid local chat error.');
  }
  if (message.images !== undefined && (!Array.isArray(message.images) || message.images.length > MAX_IMAGES)) {
    throw new Error('Invalid local chat images.');
  }
  if (message.images !== undefined && !areValidImages(message.images as unknown[])) {
    throw new Error('Invalid local chat image reference.');
  }
}

const EVENT_KEYS = ['eventId', 'kind', 'message', 'occurredAt', 'threadId', 'version'] as const;

/** Checks one journal line of the given conversation. */
export function validateJournalEvent(event: unknown, conversationId: string): asserts event is ChatJournalEvent {
  if (
    !isPlainObject(event) ||
    !hasExactKeys(event, EVENT_KEYS) ||
    event.version !== 1 ||
    event.kind !== 'message.upsert' ||
    !isIdentifierText(event.eventId, MAX_ID_BYTES) ||
    event.threadId !== conversationId ||
    !isCanonicalTimestamp(event.occurredAt)
  ) {
    throw new Error('The local chat journal contains an invalid event. No history was overwritten.');
  }
  validateChatMessage(event.message);
  if (event.message.conversationId !== conversationId) {
    throw new Error('The local chat journal contains a message from another conversation.');
  }
}

const IMMUTABLE_FIELDS = [
  'id',
  'conversationId',
  'senderId',
  'createdAt',
  'role',
  'turnId',
  'model',
  'replyToMessageId',
  'eventDepth',
  'contentFormat',
  'onBehalfOfBrivetId',
  'runtimeEventId',
] as const;

const FINISHED: readonly MessageStatus[] = ['complete', 'failed', 'interrupted'];

function same(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The rules under which a later version may replace a stored message. */
export function checkChatUpdate(stored: LocalChatMessage, incoming: LocalChatMessage): void {
  if (stored.deletion) {
    const deletion = incoming.deletion;
    if (
      incoming.deleted !== true ||
      !deletion ||
      deletion.actorId !== stored.deletion.actorId ||
      deletion.requestId !== stored.deletion.requestId
    ) {
      throw new Error('A moderated message cannot be overwritten.');
    }
  }
  if (IMMUTABLE_FIELDS.some((field) => !same(stored[field], incoming[field]))) {
    throw new Error('A local chat update changed immutable message identity.');
  }
  if (stored.status === 'working') return;
  if (!same(stored.responseModel, incoming.responseModel)) {
    throw new Error('A finished reply cannot change its response model.');
  }
  if (FINISHED.includes(stored.status) && incoming.status === 'working') {
    throw new Error('A finished chat message cannot return to working.');
  }
}

/** Replays events into the current messages, sorted by creation time (ties keep journal order). */
export function materializeChatMessages(events: readonly ChatJournalEvent[]): LocalChatMessage[] {
  const messages = new Map<string, LocalChatMessage>();
  for (const event of events) {
    const stored = messages.get(event.message.id);
    if (stored) checkChatUpdate(stored, event.message);
    messages.set(event.message.id, event.message);
  }
  return [...messages.values()].sort((a, b) => Date.parse(a.createdAt) - Date.parse(b.createdAt));
}

/** Wraps a message in a new journal event. */
export function newJournalEvent(message: LocalChatMessage): ChatJournalEvent {
  if (typeof globalThis.crypto?.randomUUID !== 'function') {
    throw new Error('Secure local chat event IDs are unavailable.');
  }
  return {
    version: 1,
    eventId: globalThis.crypto.randomUUID(),
    threadId: message.conversationId,
    occurredAt: new Date().toISOString(),
    kind: 'message.upsert',
    message,
  };
}

/** The two scopes name the same workspace, user and origin. */
export function sameScopeJson(a: ChatScope, b: ChatScope): boolean {
  const ordered = (scope: ChatScope) => [scope.workspaceId, scope.userId, scope.apiOrigin];
  return JSON.stringify(ordered(a)) === JSON.stringify(ordered(b));
}

/** Checks a scope and returns it with its keys in the canonical order. */
export function normalizeChatScope(scope: unknown): ChatScope {
  if (
    !isPlainObject(scope) ||
    !hasExactKeys(scope, ['workspaceId', 'userId', 'apiOrigin']) ||
    !isIdentifierText(scope.workspaceId, 512) ||
    !isIdentifierText(scope.userId, 512) ||
    !isIdentifierText(scope.apiOrigin, 2048)
  ) {
    throw new Error('Invalid local chat scope.');
  }
  return { workspaceId: scope.workspaceId, userId: scope.userId, apiOrigin: scope.apiOrigin };
}
