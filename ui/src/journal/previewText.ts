import type { LocalChatMessage } from './records';

// A Brivet-setup question begins with this line; the rest of its body is JSON
// whose `body` is the text people read.
const AGENT_SETUP_MARKER = '<!--brivet-agent-setup:v1-->\n';
const PREVIEW_LENGTH = 180;

function displayedText(message: LocalChatMessage): string {
  if (
    message.role === 'assistant' &&
    message.contentFormat === 'final' &&
    message.body.startsWith(AGENT_SETUP_MARKER)
  ) {
    try {
      const question: unknown = JSON.parse(message.body.slice(AGENT_SETUP_MARKER.length));
      if (
        typeof question === 'object' &&
        question !== null &&
        typeof (question as { body?: unknown }).body === 'string'
      ) {
        return (question as { body: string }).body;
      }
    } catch {
      // Not a setup question after all: show the body as stored.
    }
  }
  return message.body;
}

/** A text as one line of a conversation list: white space collapsed, at most 180 characters. */
export function previewLine(text: string): string {
  const line = text.replace(/\s+/gu, ' ').trim();
  return Array.from(line).slice(0, PREVIEW_LENGTH).join('');
}

/** The one-line text a conversation list shows for its last message. */
export function conversationPreviewText(message: LocalChatMessage): string {
  const cut = previewLine(displayedText(message));
  if (cut) return cut;
  if (message.status === 'working') return 'Working…';
  if (message.status === 'interrupted') return 'Interrupted response';
  return 'Empty message';
}
