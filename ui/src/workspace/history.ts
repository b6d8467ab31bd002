import { appendChatMessage, readChatJournal } from '../journal/journalClient';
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

/**
 * Moves the messages an older snapshot format kept for a conversation into
 * its journal, once: messages the journal already holds are skipped.
 */
export async function importLegacyHistory(snapshot: DerivedWorkspaceSnapshot, conversationId: string): Promise<void> {
  const scope = chatScope(snapshot);
  const legacy = loadWorkspace().messages?.[conversationId] ?? [];
  const stored = new Set((await readChatJournal(scope, conversationId)).map((message) => message.id));
  for (const message of legacy) {
    if (message.conversationId !== conversationId || stored.has(message.id)) continue;
    const fromBrivet = snapshot.brivets.some((brivet) => brivet.id === message.senderId);
    const status: MessageStatus = message.status === 'working' ? 'interrupted' : fromBrivet ? 'complete' : 'sent';
    await appendChatMessage(scope, {
      id: message.id,
      conversationId: message.conversationId,
      senderId: message.senderId,
      body: message.body,
      createdAt: message.createdAt,
      status,
      role: fromBrivet ? 'assistant' : 'user',
    });
    stored.add(message.id);
  }
}
