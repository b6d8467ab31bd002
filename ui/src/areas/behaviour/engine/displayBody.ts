// The text a stored message shows. Older Brivet replies were stored as the
// model's raw action document; they show the part meant for people.
import type { LocalChatMessage } from '../../data/journal/records';
import { extractActionJson } from '../../data/conversations/actionJson';
import { parseSetupQuestion } from './setupQuestion';

function legacyReplyText(body: string): string {
  let document: Record<string, unknown> | undefined;
  try {
    document = extractActionJson(body);
  } catch {
    return body;
  }
  if (!document) return body;
  if (document.action === 'respond' && typeof document.body === 'string') return document.body;
  if (document.action === 'silent') return '';
  const isEnvelope = Object.hasOwn(document, 'settings') || Object.hasOwn(document, 'directMessages');
  if (isEnvelope && typeof document.message === 'string') return document.message;
  return body;
}

export function displayMessageBody(message: Pick<LocalChatMessage, 'role' | 'body' | 'contentFormat'>): string {
  if (message.role !== 'assistant') return message.body;
  if (message.contentFormat === 'final') return parseSetupQuestion(message.body)?.body ?? message.body;
  return legacyReplyText(message.body);
}
