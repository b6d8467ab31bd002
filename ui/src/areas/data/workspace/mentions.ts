// Mentions, handles and names. Letters and digits are Unicode letters and
// numbers, so names in any script work the same way.
import type { BrivetConfiguration, Conversation, Participant } from './types';

export const HERE_MENTION = 'here';
export const PROJECT_MENTION = 'project';

const HERE = /(?<![\p{L}\p{N}_@#./\\`-])@here(?![\p{L}\p{N}_@-])(?!\.[\p{L}\p{N}_-])/iu;
const MENTION = /(?<![\p{L}\p{N}_@.-])@([\p{L}\p{N}_-]+)/gu;
const HANDLE = /^[a-z0-9-]+$/;

/** A reference token: "@handle", "#channel", "@project:name", "project:name" or "/name". */
export const MENTION_TOKEN = String.raw`(?<![\p{L}\p{N}_@#./!-])(?:@project:|project:|@|#|/)[\p{L}\p{N}_-]+(?![\p{L}\p{N}_/-])`;

/** The reference tokens of a text, in order. */
export function mentionMatches(text: string): string[] {
  return [...text.matchAll(new RegExp(MENTION_TOKEN, 'gu'))].map((match) => match[0]);
}

/** The key a token is looked up by. */
export function mentionKey(token: string): string {
  if (token.startsWith('/')) return projectMentionKey(token.slice(1));
  const lower = token.toLowerCase();
  return lower.startsWith('@project:') ? lower.slice(1) : lower;
}

export function projectMentionKey(name: string): string {
  return `project:${name.toLowerCase()}`;
}

/** The text mentions the whole channel with "@here" (a sentence may end right after it). */
export function mentionsHere(text: string): boolean {
  return HERE.test(text);
}

/** The people a channel message mentions who are not members of the channel. */
export function mentionedNonMembers<T extends Participant | BrivetConfiguration>(
  conversation: Conversation,
  people: readonly T[],
  text: string,
): T[] {
  if (conversation.kind !== 'channel') return [];
  const mentioned = new Set<string>();
  for (const match of text.matchAll(MENTION)) {
    const handle = (match[1] ?? '').toLowerCase();
    if (handle !== HERE_MENTION && handle !== PROJECT_MENTION) mentioned.add(handle);
  }
  const seen = new Set<string>();
  return people.filter((person) => {
    if (seen.has(person.id)) return false;
    seen.add(person.id);
    return !conversation.participantIds.includes(person.id) && mentioned.has(person.handle.toLowerCase());
  });
}

interface HandleOwners {
  me: Participant;
  participants: readonly Participant[];
  brivets: readonly BrivetConfiguration[];
}

/** Nothing when the handle can be used, else the sentence to show beside the field. */
export function brivetHandleError(handle: string, snapshot: HandleOwners): string | undefined {
  const wanted = handle.trim().toLowerCase();
  if (wanted === PROJECT_MENTION || wanted === `@${PROJECT_MENTION}`) {
    return '@project is reserved for project references. Choose another handle.';
  }
  if (!HANDLE.test(wanted)) return 'Use letters, numbers, or hyphens for the handle.';
  if (wanted === HERE_MENTION) return '@here is reserved for channel mentions. Choose another handle.';
  const owners = [snapshot.me, ...snapshot.participants, ...snapshot.brivets];
  if (owners.some((owner) => owner.handle.trim().toLowerCase() === wanted)) {
    return `@${wanted} is already taken. Choose another handle.`;
  }
  return undefined;
}

export function reservedNameError(name: string): string | undefined {
  let wanted = name.trim().toLowerCase();
  if (wanted.startsWith('@')) wanted = wanted.slice(1);
  return wanted === PROJECT_MENTION ? 'Project is reserved for project references. Choose another name.' : undefined;
}

/** A handle made from a name, numbered from 2 until it is free. */
export function uniqueHandle(name: string, taken: readonly string[]): string {
  const base =
    name
      .trim()
      .toLowerCase()
      .replace(/[^a-z0-9-]/g, '') || 'brivet';
  const used = new Set([...taken.map((handle) => handle.trim().toLowerCase()), PROJECT_MENTION]);
  if (!used.has(base)) return base;
  for (let suffix = 2; ; suffix += 1) {
    if (!used.has(`${base}${suffix}`)) return `${base}${suffix}`;
  }
}
