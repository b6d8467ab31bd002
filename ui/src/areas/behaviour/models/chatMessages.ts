// The messages of one model request, and the input size admission reserves
// for them before the request is made.
import { utf8Length } from '../../data/journal/records';

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

// Room for the provider's own framing of the messages.
const PROTOCOL_ALLOWANCE = 2048;

/** The UTF-8 bytes of the message list as JSON, plus the protocol allowance. */
export function inputTokenEstimate(messages: readonly ChatMessage[]): number {
  return utf8Length(JSON.stringify(messages)) + PROTOCOL_ALLOWANCE;
}
