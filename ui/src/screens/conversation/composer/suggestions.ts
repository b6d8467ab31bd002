// What the composer suggests for the reference being typed, in what order,
// and what choosing one does to the draft.
import type { MentionTrigger } from '../../../areas/data/workspace/mentionTriggers';
import { mentionSlug } from '../../../areas/data/workspace/mentionTriggers';
import type { Presence } from '../../../areas/data/workspace/types';
import { directoryOptions, type DirectoryEntry } from './directorySuggestions';
import type { Suggestion, SuggestionKind } from './suggestion';

export type { Suggestion, SuggestionKind } from './suggestion';

export interface SuggestionSources {
  meId: string;
  conversation: { id: string; participantIds: readonly string[] };
  members: readonly {
    id: string;
    kind: string;
    displayName: string;
    handle: string;
    title?: string;
    presence?: Presence;
  }[];
  channels: readonly { id: string; name: string; description?: string }[];
  projects: readonly Suggestion[];
  /** The folders listed for "!"; empty where folders cannot be listed. */
  directories: readonly DirectoryEntry[];
}

const MAX_SUGGESTIONS = 8;
const PRESENCE_ORDER: readonly (Presence | undefined)[] = ['online', 'working', 'away', 'offline', undefined];

/** A project query: "/" with anything, or "@project:" with the rest. */
export function projectQuery(token: MentionTrigger): string | undefined {
  if (token.trigger === '/') return token.query;
  if (token.trigger === '@' && token.query.toLowerCase().startsWith('project:')) return token.query.slice(8);
  return undefined;
}

function lower(text: string): string {
  return text.toLocaleLowerCase();
}

/** 0 best; undefined when the option does not match. */
export function suggestionScore(
  query: string,
  option: Pick<Suggestion, 'value' | 'label' | 'detail'>,
): number | undefined {
  const wanted = lower(query);
  if (wanted === '') return 0;
  const value = lower(option.value);
  const label = lower(option.label);
  if (value === wanted) return 0;
  if (value.startsWith(wanted)) return 1;
  if (label.startsWith(wanted)) return 2;
  if (value.includes(wanted)) return 3;
  if (label.includes(wanted)) return 4;
  if (lower(option.detail).includes(wanted)) return 5;
  return undefined;
}

function presenceRank(presence: Presence | undefined): number {
  const index = PRESENCE_ORDER.indexOf(presence);
  return index === -1 ? PRESENCE_ORDER.length : index;
}

function ranked(query: string, options: readonly Suggestion[], limit: number | undefined): Suggestion[] {
  const scored = options.flatMap((option) => {
    const score = suggestionScore(query, option);
    return score === undefined ? [] : [{ option, score }];
  });
  scored.sort(
    (a, b) =>
      a.score - b.score ||
      Number(b.option.inConversation) - Number(a.option.inConversation) ||
      presenceRank(a.option.presence) - presenceRank(b.option.presence) ||
      a.option.label.localeCompare(b.option.label),
  );
  const options2 = scored.map((entry) => entry.option);
  return limit === undefined ? options2 : options2.slice(0, limit);
}

function memberOptions(sources: SuggestionSources): Suggestion[] {
  const seen = new Set<string>();
  return sources.members.flatMap((member) => {
    if (seen.has(member.id) || member.id === sources.meId || member.handle === 'project') return [];
    seen.add(member.id);
    const kind: SuggestionKind = member.kind === 'brivet' ? 'brivet' : 'human';
    const base = kind === 'brivet' ? 'Brivet' : 'Human';
    return [
      {
        id: member.id,
        trigger: '@' as const,
        value: member.handle,
        label: member.displayName,
        detail: member.title ? `${base} · ${member.title}` : base,
        kind,
        presence: member.presence,
        inConversation: sources.conversation.participantIds.includes(member.id),
      },
    ];
  });
}

function channelOptions(sources: SuggestionSources): Suggestion[] {
  return sources.channels.map((channel) => ({
    id: channel.id,
    trigger: '#' as const,
    value: mentionSlug(channel.name),
    label: channel.name,
    detail: channel.description || 'Channel',
    kind: 'channel' as const,
    inConversation: channel.id === sources.conversation.id,
  }));
}

/** The options for the token, best first. */
export function composerSuggestions(token: MentionTrigger, sources: SuggestionSources): Suggestion[] {
  const project = projectQuery(token);
  if (project !== undefined) return ranked(project, sources.projects, undefined);
  if (token.trigger === '@') return ranked(token.query, memberOptions(sources), MAX_SUGGESTIONS);
  if (token.trigger === '#') return ranked(token.query, channelOptions(sources), MAX_SUGGESTIONS);
  return directoryOptions(token.query, sources.directories);
}

export function suggestionListTitle(token: MentionTrigger): string {
  if (projectQuery(token) !== undefined) return 'Projects';
  if (token.trigger === '@') return 'People and Brivets';
  if (token.trigger === '#') return 'Channels';
  return 'Directories';
}

/** What the option inserts: "project:<value>" for a project, else trigger and value. */
export function suggestionToken(option: Suggestion): string {
  return option.kind === 'project' ? `project:${option.value.toLowerCase()}` : `${option.trigger}${option.value}`;
}

const JOINS_WITHOUT_BLANK = /^[^\p{L}\p{N}_@#/!-]/u;

/** The draft with the token replaced by the option, and the caret after it. */
export function applySuggestion(
  draft: string,
  token: MentionTrigger,
  option: Suggestion,
): { draft: string; caret: number } {
  const sameTrigger = option.kind === 'project' ? projectQuery(token) !== undefined : option.trigger === token.trigger;
  if (!sameTrigger || token.start < 0 || token.end > draft.length || draft[token.start] !== token.trigger) {
    throw new Error('The composer suggestion no longer matches the draft.');
  }
  const rest = draft.slice(token.end);
  const inserted = suggestionToken(option);
  const blank = JOINS_WITHOUT_BLANK.test(rest) ? '' : ' ';
  const next = `${draft.slice(0, token.start)}${inserted}${blank}${rest}`;
  return { draft: next, caret: token.start + inserted.length + blank.length };
}
