// Finding a control document in model text. A reply is an action only when
// the whole reply is one JSON document (a code fence around it is allowed);
// prose that merely contains JSON stays prose.
import { isPlainObject } from '../journal/records';
import { exceedsCharacters } from '../../../kit/text';

/** A value as JSON carries it: what a model writes into a tool request, before the tool checks it. */
export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };

export const SILENT_MARKER = '<brivet-silent>';
export const ACTION_KEYS = ['action', 'settings', 'directMessages'] as const;
const MAX_REPLY_CHARACTERS = 100_000;

/** The text with one leading and one trailing code fence removed. */
export function withoutFences(text: string): string {
  const opened = text.trim().replace(/^```(?:json)?\s*/, '');
  // Not a pattern anchored at the end: tried from every blank of a long run,
  // it reads the run again each time, and a reply of megabytes of indented
  // lines held the page for seconds.
  return opened.endsWith('```') ? opened.slice(0, -3).trimEnd() : opened;
}

function documentWithKey(text: string, keys: readonly string[]): Record<string, unknown> | undefined {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return undefined;
  }
  return isPlainObject(parsed) && keys.some((key) => Object.hasOwn(parsed, key)) ? parsed : undefined;
}

/** The end index (inclusive) of the bracket group opening at `start`, or -1 when it never closes. */
function groupEnd(text: string, start: number): number {
  let depth = 0;
  let inString = false;
  for (let index = start; index < text.length; index += 1) {
    const char = text[index];
    if (inString) {
      if (char === '\\') index += 1;
      else if (char === '"') inString = false;
    } else if (char === '"') {
      inString = true;
    } else if (char === '{' || char === '[') {
      depth += 1;
    } else if (char === '}' || char === ']') {
      depth -= 1;
      if (depth === 0) return index;
    }
  }
  return -1;
}

/**
 * The one control document in the text holding one of the keys, or nothing.
 * Two separate documents are refused rather than guessed between.
 */
export function extractActionJson(
  text: string,
  keys: readonly string[] = ACTION_KEYS,
): Record<string, unknown> | undefined {
  const remainder = withoutFences(text);
  const whole = documentWithKey(remainder, keys);
  if (whole) return whole;
  const candidates: Record<string, unknown>[] = [];
  for (let index = 0; index < remainder.length; index += 1) {
    const char = remainder[index];
    if (char !== '{' && char !== '[') continue;
    const end = groupEnd(remainder, index);
    if (end === -1) break;
    const candidate = documentWithKey(remainder.slice(index, end + 1), keys);
    if (candidate) candidates.push(candidate);
    index = end;
  }
  if (candidates.length > 1) {
    throw new Error('The Brivet returned multiple action objects. No action was applied; retry for one final reply.');
  }
  return candidates[0];
}

/** The silent marker, a control document as compact JSON, or the text wrapped as a reply. */
export function normalizeModelReply(text: string): string {
  const trimmed = text.trim();
  if (trimmed === '') throw new Error('The Brivet returned an empty reply. Retry the reply.');
  if (exceedsCharacters(text, MAX_REPLY_CHARACTERS)) throw new Error('The Brivet returned an oversized reply.');
  if (trimmed === SILENT_MARKER) return SILENT_MARKER;
  const document = documentWithKey(withoutFences(text), ACTION_KEYS);
  if (document) return JSON.stringify(document);
  return JSON.stringify({ action: 'respond', body: text, matchedNodeIds: [] });
}
