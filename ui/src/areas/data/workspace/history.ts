import { appendChatMessages, readChatJournal } from '../journal/journalClient';
import type { ChatScope, LocalChatMessage, MessageStatus } from '../journal/records';
import { chatScope } from './scope';
import { loadWorkspace } from './store';
import type { DerivedWorkspaceSnapshot } from './types';

export async function getConversationMessages(
  conversationId: string,
  scope: ChatScope,
): Promise<{ messages: LocalChatMessage[] }> {
  return { messages: await readChatJournal(scope, conversationId) };
}

/** How far an import has come: messages saved so far, of how many. */
export interface ImportProgress {
  saved: number;
  total: number;
}

// Each batch is one write and one flush of the journal, which is where an
// import spends its time; a batch is also kept small enough to cross to the
// native side at once and to move the progress along.
const IMPORT_BATCH_MESSAGES = 200;
const IMPORT_BATCH_CHARACTERS = 1024 * 1024;

/**
 * Moves the messages an older snapshot format kept for a conversation into
 * its journal, once and in stored order: messages the journal already holds
 * are skipped. `onProgress` hears the total first, then after each batch.
 */
export async function importLegacyHistory(
  snapshot: DerivedWorkspaceSnapshot,
  conversationId: string,
  onProgress?: (progress: ImportProgress) => void,
): Promise<void> {
  const scope = chatScope(snapshot);
  const legacy = loadWorkspace().messages?.[conversationId] ?? [];
  const stored = new Set((await readChatJournal(scope, conversationId)).map((message) => message.id));
  const brivetIds = new Set(snapshot.brivets.map((brivet) => brivet.id));
  const missing: LocalChatMessage[] = [];
  for (const message of legacy) {
    if (message.conversationId !== conversationId || stored.has(message.id)) continue;
    const fromBrivet = brivetIds.has(message.senderId);
    const status: MessageStatus = message.status === 'working' ? 'interrupted' : fromBrivet ? 'complete' : 'sent';
    missing.push({
      id: message.id,
      conversationId: message.conversationId,
      senderId: message.senderId,
      body: message.body,
      createdAt: message.createdAt,
      status,
      role: fromBrivet ? 'assistant' : 'user',
    });
    // Stored twice under one id, a message is brought in once.
    stored.add(message.id);
  }
  let saved = 0;
  onProgress?.({ saved, total: missing.length });
  while (saved < missing.length) {
    let end = saved;
    let characters = 0;
    while (end < missing.length && end - saved < IMPORT_BATCH_MESSAGES) {
      characters += missing[end]!.body.length;
      if (end > saved && characters > IMPORT_BATCH_CHARACTERS) break;
      end += 1;
    }
    await appendChatMessages(scope, missing.slice(saved, end));
    saved = end;
    onProgress?.({ saved, total: missing.length });
  }
}
