// Session links the Chief of Staff may connect: only a URL the owner wrote in
// this conversation, in the form the URL parser gives it.
import type { LocalChatMessage } from '../../data/journal/records';

const SCHEMES = new Set(['https:', 'http:', 'thread:', 'codex:']);
const CANDIDATE = /(?:https|http|thread|codex):\/\/[^\s<>"`]+/gi;
const TRAILING = /[),.;!?]+$/;

/** The URL's normal form, or undefined when it is not a session URL this app links. */
export function normalizeSessionUrl(value: string): string | undefined {
  let url: URL;
  try {
    url = new URL(value.trim());
  } catch {
    return undefined;
  }
  if (!SCHEMES.has(url.protocol) || url.username !== '' || url.password !== '') return undefined;
  return url.href;
}

function candidateUrls(body: string): string[] {
  return [...body.matchAll(CANDIDATE)].map((match) => match[0].replace(TRAILING, ''));
}

/** Whether the owner wrote this normal form in a sent, top-level, undeleted message of the history. */
export function ownerSuppliedSessionUrl(
  history: readonly LocalChatMessage[],
  ownerId: string,
  normalForm: string,
): boolean {
  return history.some(
    (message) =>
      message.role === 'user' &&
      message.senderId === ownerId &&
      message.status === 'sent' &&
      message.deleted !== true &&
      (message.eventDepth === undefined || message.eventDepth === 0) &&
      candidateUrls(message.body).some((candidate) => normalizeSessionUrl(candidate) === normalForm),
  );
}
