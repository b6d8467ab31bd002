// Reference tokens in message text: "@handle", "#channel", "project:name" and
// "/name", and the plain-text labels some references match.
import { MENTION_TOKEN, mentionKey, projectMentionKey } from '../workspace/mentions';

export { mentionKey, projectMentionKey };

export interface Reference {
  label: string;
  href: string;
  action?: string;
  preview?: import('react').ReactNode;
  matchText?: boolean;
}

export type ReferenceClass = 'reference--channel' | 'reference--project' | 'reference--person';

export function referenceClass(token: string): ReferenceClass {
  if (token.startsWith('#')) return 'reference--channel';
  return mentionKey(token).startsWith('project:') ? 'reference--project' : 'reference--person';
}

/** What a chip shows for a token: "@project:x" reads "project:x". */
export function chipText(token: string): string {
  return token.toLowerCase().startsWith('@project:') ? token.slice(1) : token;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The pattern for the tokens and the literal labels of the given references. */
export function referencePattern(references: readonly Reference[]): RegExp {
  const literals = [
    ...new Set(references.filter((reference) => reference.matchText).map((reference) => reference.label)),
  ]
    .filter((label) => label !== '')
    .sort((a, b) => b.length - a.length)
    .map(
      (label) =>
        String.raw`(?<![\p{L}\p{M}\p{N}_@#./!-])` +
        escapeRegExp(label) +
        String.raw`(?![\p{L}\p{M}\p{N}_/@#-]|\.[\p{L}\p{N}])`,
    );
  return new RegExp([...literals, MENTION_TOKEN].join('|'), 'gu');
}

export interface TextSegment {
  text: string;
  /** The token exactly as written, for a reference. */
  raw?: string;
  reference?: Reference;
}

/** Splits text into plain runs and tokens that name a known reference. */
export function splitReferences(text: string, pattern: RegExp, byKey: ReadonlyMap<string, Reference>): TextSegment[] {
  const segments: TextSegment[] = [];
  let last = 0;
  pattern.lastIndex = 0;
  for (const match of text.matchAll(pattern)) {
    const token = match[0];
    const reference = byKey.get(mentionKey(token));
    if (!reference) continue;
    if (match.index > last) segments.push({ text: text.slice(last, match.index) });
    segments.push({ text: chipText(token), raw: token, reference });
    last = match.index + token.length;
  }
  if (last < text.length) segments.push({ text: text.slice(last) });
  return segments;
}

export function referencesByKey(references: readonly Reference[]): Map<string, Reference> {
  const byKey = new Map<string, Reference>();
  for (const reference of references) {
    const key = mentionKey(reference.label);
    if (!byKey.has(key)) byKey.set(key, reference);
  }
  return byKey;
}
