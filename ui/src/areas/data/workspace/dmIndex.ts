// The owner's DMs, DMs between Brivets and every DM thread of a scope, kept
// apart from the workspace document. Writers re-read the index, replace or
// append their entry and write the whole list.
import type { ChatScope } from '../journal/records';
import { writeStoredJson } from '../../../kit/storage';
import { SEED_SAMPLE_MEMBER_IDS } from './seed';
import type { Conversation } from './types';
import { noteStoredWrite } from './workspaceStore';

const UNREADABLE = 'Local conversation index could not be read. Existing data has been preserved.';

/** Every DM index key begins with this text. */
export const DM_INDEX_KEY_PREFIX = 'brivet.local-dms.v1:';

export function directMessageIndexKey(scope: ChatScope): string {
  return `${DM_INDEX_KEY_PREFIX}${JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId])}`;
}

/** A two-person DM between the owner and one of the seed's samples: never shown. */
export function isHiddenSeedDirectMessage(conversation: Conversation, userId: string): boolean {
  const ids = conversation.participantIds;
  return (
    conversation.kind === 'dm' &&
    conversation.parentConversationId === undefined &&
    ids.length === 2 &&
    ids.includes(userId) &&
    ids.some((id) => id !== userId && SEED_SAMPLE_MEMBER_IDS.includes(id))
  );
}

function isIndexEntry(value: unknown): value is Conversation {
  if (typeof value !== 'object' || value === null) return false;
  const entry = value as Partial<Conversation>;
  const parent = entry.parentConversationId;
  return (
    typeof entry.id === 'string' &&
    (entry.kind === 'dm' || (entry.kind === 'group-dm' && parent !== undefined)) &&
    Array.isArray(entry.participantIds) &&
    entry.participantIds.every((id) => typeof id === 'string') &&
    (parent === undefined || (typeof parent === 'string' && parent !== ''))
  );
}

export function readDirectMessageIndex(scope: ChatScope): Conversation[] {
  const key = directMessageIndexKey(scope);
  const text = window.localStorage.getItem(key);
  if (text === null) return [];
  let entries: unknown;
  try {
    entries = JSON.parse(text);
  } catch {
    throw new Error(UNREADABLE);
  }
  if (!Array.isArray(entries) || !entries.every(isIndexEntry)) throw new Error(UNREADABLE);
  const kept = entries.filter((entry) => !isHiddenSeedDirectMessage(entry, scope.userId));
  if (kept.length !== entries.length) {
    writeStoredJson(key, kept);
    noteStoredWrite();
  }
  return kept;
}

/** Stores one entry, replacing an entry with the same id. A failed write reaches the caller. */
export function writeDirectMessageEntry(scope: ChatScope, entry: Conversation): void {
  const entries = readDirectMessageIndex(scope);
  const index = entries.findIndex((stored) => stored.id === entry.id);
  if (index === -1) entries.push(entry);
  else entries[index] = entry;
  window.localStorage.setItem(directMessageIndexKey(scope), JSON.stringify(entries));
  noteStoredWrite();
}
