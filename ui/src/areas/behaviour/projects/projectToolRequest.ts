// The shape and limits of a Brivet's project tool request, and the Codex
// chat links a request may carry, checked before any native call (the
// native commands check everything again).
import type { LocalChatMessage } from '../../data/journal/records';

export const PROJECT_TOOL_KEYS = {
  sources: [],
  link_source: ['title', 'url'],
  read_source: ['linkId', 'cursor', 'revision'],
  search_source: ['linkId', 'query', 'cursor', 'revision'],
  save_brief: ['brief', 'citations'],
} as const;

export type ProjectToolName = keyof typeof PROJECT_TOOL_KEYS;

const TEXT_LIMITS: Record<string, number> = { brief: 12_000, url: 8_192, query: 500, title: 150 };
const DEFAULT_TEXT_LIMIT = 256;
const OPTIONAL = new Set(['brivetId', 'revision']);
const CITATION_KEYS = ['linkId', 'offset', 'endOffset', 'sha256'];
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/iu;
const CONTROL = /[\u0000-\u001f\u007f]/u;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const isOffset = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;

function validCitation(value: unknown): boolean {
  if (!isObject(value) || Object.keys(value).some((key) => !CITATION_KEYS.includes(key))) return false;
  const { linkId, offset, endOffset, sha256 } = value;
  return (
    typeof linkId === 'string' &&
    linkId.trim() !== '' &&
    linkId.length <= DEFAULT_TEXT_LIMIT &&
    isOffset(offset) &&
    Number.isSafeInteger(endOffset) &&
    (endOffset as number) > offset &&
    typeof sha256 === 'string' &&
    /^[0-9a-f]{64}$/u.test(sha256)
  );
}

/** A Codex chat link in its one accepted form, or undefined. */
export function normalizeCodexChatUrl(value: unknown): string | undefined {
  if (typeof value !== 'string' || value.length > 8_192 || CONTROL.test(value)) return undefined;
  let url: URL;
  try {
    url = new URL(value.trim());
  } catch {
    return undefined;
  }
  const threadForm = url.protocol === 'thread:' && UUID.test(url.host) && (url.pathname === '' || url.pathname === '/');
  const codexForm =
    url.protocol === 'codex:' &&
    url.host === 'threads' &&
    UUID.test(url.pathname.slice(1)) &&
    url.pathname.startsWith('/');
  if (!threadForm && !codexForm) return undefined;
  if (url.username || url.password || url.port || url.hash) return undefined;
  const hostIds = url.searchParams.getAll('hostId');
  if (hostIds.length > 1) return undefined;
  if (hostIds.some((id) => id === '' || id.length > 256 || CONTROL.test(id))) return undefined;
  return url.toString();
}

/** The request unchanged when it is well formed; else the sentence of what is wrong. */
export function validateProjectToolRequest(value: unknown): Record<string, unknown> {
  if (!isObject(value)) throw new Error('Invalid project tool request.');
  const tool = value.tool as ProjectToolName;
  if (typeof value.tool !== 'string' || !Object.hasOwn(PROJECT_TOOL_KEYS, tool)) {
    throw new Error('Unknown project tool or argument.');
  }
  const toolKeys: readonly string[] = PROJECT_TOOL_KEYS[tool];
  const allowed = new Set(['tool', 'projectId', 'brivetId', ...toolKeys]);
  if (Object.keys(value).some((key) => !allowed.has(key))) throw new Error('Unknown project tool or argument.');
  for (const key of ['projectId', 'brivetId', ...toolKeys]) {
    if (key === 'cursor' || key === 'citations') continue;
    const text = value[key];
    if (text === undefined && OPTIONAL.has(key)) continue;
    if (typeof text !== 'string' || text.trim() === '' || text.length > (TEXT_LIMITS[key] ?? DEFAULT_TEXT_LIMIT)) {
      throw new Error('Missing or oversized project tool argument.');
    }
  }
  if (tool === 'link_source' && (value.brivetId !== undefined || normalizeCodexChatUrl(value.url) === undefined)) {
    throw new Error('Link a valid owner-provided Codex chat to your own assigned project.');
  }
  if (value.cursor !== undefined && !isOffset(value.cursor)) throw new Error('Invalid project source cursor.');
  if (typeof value.cursor === 'number' && value.cursor > 0 && typeof value.revision !== 'string') {
    throw new Error('A continued project source page requires the previous page revision.');
  }
  if (tool === 'save_brief') {
    const { citations } = value;
    if (!Array.isArray(citations) || citations.length === 0 || citations.length > 32) {
      throw new Error('A project brief requires verified source citations.');
    }
    if (!citations.every(validCitation)) throw new Error('Invalid project source citation.');
  }
  return value;
}

/** The owner messages a chat link may come from, and the history the check reads. */
interface OwnerLinkQuestion {
  conversationId: string;
  ownerId: string;
  messageId: string;
  history: readonly LocalChatMessage[];
}

const CHAT_LINK = /(?:thread|codex):\/\/[^\s<>"`\])]*/gu;

/** The chat links written in a message body, each normalised; ones that do not normalise are left out. */
export function codexChatLinks(body: string): string[] {
  return [...body.matchAll(CHAT_LINK)].flatMap((match) => {
    const normalized = normalizeCodexChatUrl(match[0].replace(/[,.;!?]+$/u, ''));
    return normalized === undefined ? [] : [normalized];
  });
}

/** The owner wrote this exact chat link in this conversation, at or before the message being answered. */
export function ownerWroteCodexUrl(url: string, question: OwnerLinkQuestion): boolean {
  const end = question.history.findIndex((message) => message.id === question.messageId);
  if (end === -1) return false;
  return question.history
    .slice(0, end + 1)
    .some(
      (message) =>
        message.conversationId === question.conversationId &&
        message.role === 'user' &&
        message.senderId === question.ownerId &&
        message.status === 'sent' &&
        message.deleted !== true &&
        (message.eventDepth ?? 0) === 0 &&
        codexChatLinks(message.body).includes(url),
    );
}
