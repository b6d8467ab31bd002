import { describe, expect, it } from 'vitest';
import { findMentionTrigger, mentionSlug, projectMentionOptions } from './mentionTriggers';

describe('mention triggers in the composer', () => {
  it.each([
    ['hi @an|', { trigger: '@', query: 'an', start: 3, end: 6 }],
    ['hi @a|na there', { trigger: '@', query: 'a', start: 3, end: 7 }],
    ['@|project:docs', { trigger: '@', query: '', start: 0, end: 13 }],
    ['see @project:do|cs', { trigger: '@', query: 'project:do', start: 4, end: 17 }],
    ['#gen|', { trigger: '#', query: 'gen', start: 0, end: 4 }],
    ['open /web-a|pp now', { trigger: '/', query: 'web-a', start: 5, end: 13 }],
    ['read !src/ma|in.ts', { trigger: '!', query: 'src/ma', start: 5, end: 17 }],
    ['@ζω|ή', { trigger: '@', query: 'ζω', start: 0, end: 4 }],
    ['mail@an|', undefined],
    ['@an x|', undefined],
  ])('in %j', (marked, expected) => {
    const caret = marked.indexOf('|');
    expect(findMentionTrigger(marked.replace('|', ''), caret)).toEqual(expected);
  });

  it('needs a caret inside the text', () => {
    expect(findMentionTrigger('@an', 4)).toBeUndefined();
    expect(findMentionTrigger('@an', 1.5)).toBeUndefined();
  });

  it('makes slugs for mentions and projects, telling apart projects that share one', () => {
    expect(mentionSlug('  Launch  plan\tQ3 ')).toBe('Launch-plan-Q3');
    expect(
      projectMentionOptions([
        { id: 'p1', name: 'Web App!', description: 'Site' },
        { id: 'p2', name: 'web-app' },
        { id: 'p3', name: '***' },
      ]).map((option) => [option.value, option.detail]),
    ).toEqual([
      ['Web-App--p1', 'Site'],
      ['web-app--p2', 'Project'],
      ['project', 'Project'],
    ]);
  });
});
