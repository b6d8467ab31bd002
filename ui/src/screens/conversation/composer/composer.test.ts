import { describe, expect, it } from 'vitest';
import { findMentionTrigger } from '../../../areas/data/workspace/mentionTriggers';
import { bulletAfterTyping, continueList } from '../../../kit/listEditing';
import {
  applySuggestion,
  composerSuggestions,
  suggestionScore,
  type Suggestion,
  type SuggestionSources,
} from './suggestions';

const person = (id: string, handle: string, displayName: string, extra: object = {}) => ({
  id,
  kind: 'human',
  handle,
  displayName,
  title: '',
  presence: 'offline' as const,
  ...extra,
});

const sources: SuggestionSources = {
  meId: 'me',
  conversation: { id: 'c1', participantIds: ['me', 'jo', 'joan'] },
  members: [
    person('me', 'me', 'Me'),
    person('jo', 'jo', 'Jo'),
    person('joan', 'joan', 'Joan', { presence: 'online' }),
    { ...person('bjorn', 'bjorn', 'Bjorn'), kind: 'brivet', title: 'Writer' },
    person('majo', 'majo', 'Majo', { presence: 'online' }),
    person('proj', 'project', 'Project Bot'),
    person('jo', 'jo', 'Jo again'),
  ],
  channels: [
    { id: 'c1', name: 'general', description: 'Everything' },
    { id: 'c2', name: 'launch plans' },
  ],
  projects: [
    {
      id: 'p1',
      trigger: '/',
      value: 'Apollo',
      label: 'Apollo',
      detail: 'Project',
      kind: 'project',
      inConversation: false,
    },
    { id: 'p2', trigger: '/', value: 'Zeus', label: 'Zeus', detail: 'Project', kind: 'project', inConversation: false },
  ],
  directories: [],
};

const labels = (options: Suggestion[]) => options.map((option) => option.label);

describe('composer suggestions', () => {
  it('suggests people whose handle or name holds the query, the token spanning the word after the caret', () => {
    const draft = 'see @jox';
    const token = findMentionTrigger(draft, 7)!;
    expect(token).toEqual({ trigger: '@', query: 'jo', start: 4, end: 8 });
    expect(labels(composerSuggestions(token, sources))).toEqual(['Jo', 'Joan', 'Majo', 'Bjorn']);
  });

  it('orders equal scores by membership, then presence, then name', () => {
    const token = findMentionTrigger('@', 1)!;
    expect(labels(composerSuggestions(token, sources))).toEqual(['Joan', 'Jo', 'Majo', 'Bjorn']);
  });

  it('never suggests the handle "project" nor the user', () => {
    const all = composerSuggestions(findMentionTrigger('@p', 2)!, sources);
    expect(all.map((option) => option.value)).not.toContain('project');
    expect(composerSuggestions(findMentionTrigger('@me', 3)!, sources)).toEqual([]);
  });

  it.each([
    ['equal value', 'jo', { value: 'jo', label: 'x', detail: '' }, 0],
    ['value prefix', 'jo', { value: 'joan', label: 'x', detail: '' }, 1],
    ['label prefix', 'jo', { value: 'x', label: 'Joan', detail: '' }, 2],
    ['value contains', 'jo', { value: 'majo', label: 'x', detail: '' }, 3],
    ['label contains', 'jo', { value: 'x', label: 'Majo', detail: '' }, 4],
    ['detail contains', 'jo', { value: 'x', label: 'y', detail: 'Jobs' }, 5],
    ['no match', 'jo', { value: 'x', label: 'y', detail: 'z' }, undefined],
    ['empty query', '', { value: 'x', label: 'y', detail: 'z' }, 0],
  ])('scores %s', (_name, query, option, score) => {
    expect(suggestionScore(query, option)).toBe(score);
  });

  it('lists every project for "/" and inserts the lower-cased name with a blank', () => {
    const draft = '/';
    const token = findMentionTrigger(draft, 1)!;
    const options = composerSuggestions(token, sources);
    expect(labels(options)).toEqual(['Apollo', 'Zeus']);
    expect(applySuggestion(draft, token, options[0]!)).toEqual({ draft: 'project:apollo ', caret: 15 });
  });

  it('lists channels by slug and keeps punctuation after the token', () => {
    const draft = 'in #lau, ok';
    const token = findMentionTrigger(draft, 7)!;
    const [option] = composerSuggestions(token, sources);
    expect(option?.value).toBe('launch-plans');
    expect(applySuggestion(draft, token, option!)).toEqual({ draft: 'in #launch-plans, ok', caret: 16 });
  });

  it('refuses an option whose trigger no longer matches the token', () => {
    const draft = '#gen';
    const token = findMentionTrigger(draft, 4)!;
    const person = composerSuggestions(findMentionTrigger('@jo', 3)!, sources)[0]!;
    expect(() => applySuggestion(draft, token, person)).toThrow('The composer suggestion no longer matches the draft.');
    expect(() => applySuggestion('', token, composerSuggestions(token, sources)[0]!)).toThrow(
      'The composer suggestion no longer matches the draft.',
    );
  });
});

describe('composer lists', () => {
  it('turns a typed hyphen and blank at a line start into a bullet', () => {
    expect(bulletAfterTyping('note\n  - ', 9)).toEqual({ draft: 'note\n  • ', caret: 9 });
    expect(bulletAfterTyping('a - ', 4)).toBeUndefined();
  });

  it('continues numbered and bulleted items and ends the list on an empty item', () => {
    const numbered = continueList('1. first', 8, 8)!;
    expect(numbered).toEqual({ draft: '1. first\n2. ', caret: 12 });
    expect(continueList(numbered.draft, 12, 12)).toEqual({ draft: '1. first\n', caret: 9 });
    expect(continueList('  • one', 7, 7)).toEqual({ draft: '  • one\n  • ', caret: 12 });
  });

  it('leaves Enter alone in the middle of a line, with a selection, or outside lists', () => {
    expect(continueList('- one', 3, 3)).toBeUndefined();
    expect(continueList('- one', 0, 5)).toBeUndefined();
    expect(continueList('plain', 5, 5)).toBeUndefined();
  });
});
