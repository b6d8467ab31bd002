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

/** The first `count` characters of `text` as one line, and whether the line goes on after them. */
function collapsedStart(text: string, count: number): { line: string; more: boolean } {
  const characters = Array.from(text.replace(/\s+/gu, ' ').trimStart());
  return { line: characters.slice(0, count).join(''), more: characters.length > count + 1 };
}

/** A text as one line of a conversation list: white space collapsed, at most 180 characters. */
export function previewLine(text: string): string {
  // A reply may run to megabytes; only its start is read. A window whose
  // collapsed text goes on past the line (by more than a character the cut
  // may have split) starts the same as the whole text would.
  for (let window = 1024; window < text.length; window *= 4) {
    const start = collapsedStart(text.slice(0, window), PREVIEW_LENGTH);
    if (start.more) return start.line;
  }
  return Array.from(text.replace(/\s+/gu, ' ').trim()).slice(0, PREVIEW_LENGTH).join('');
}

/** The one-line text a conversation list shows for its last message. */
export function conversationPreviewText(message: LocalChatMessage): string {
  const cut = previewLine(displayedText(message));
  if (cut) return cut;
  if (message.status === 'working') return 'Working…';
  if (message.status === 'interrupted') return 'Interrupted response';
  return 'Empty message';
}
