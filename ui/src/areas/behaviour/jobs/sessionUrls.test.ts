import { describe, expect, it } from 'vitest';
import { message } from '../../data/conversations/testing/fixtures';
import { mentionedProjectIds } from './projectMentions';
import { normalizeSessionUrl, ownerSuppliedSessionUrl } from './sessionUrls';

describe('session URLs the owner supplied', () => {
  it.each([
    [' https://chatgpt.com/codex/tasks/task_e_1 ', 'https://chatgpt.com/codex/tasks/task_e_1'],
    ['HTTPS://Example.test', 'https://example.test/'],
    ['thread://abc-123', 'thread://abc-123'],
    ['https://user:secret@example.test/x', undefined],
    ['ftp://example.test/x', undefined],
    ['not a url', undefined],
  ])('normalises %j', (value, normal) => {
    expect(normalizeSessionUrl(value)).toBe(normal);
  });

  it('finds a URL only in the owner’s sent, top-level, undeleted messages, without trailing punctuation', () => {
    const url = 'https://chatgpt.com/codex/tasks/task_e_1';
    const owner = (body: string, fields = {}) => message({ body, ...fields });
    const yes = (history: ReturnType<typeof owner>[]) => ownerSuppliedSessionUrl(history, 'human-avery', url);
    expect(yes([owner(`Please link (${url}).`)])).toBe(true);
    expect(yes([owner(`<${url}>`)])).toBe(true);
    expect(yes([owner(url, { senderId: 'brivet-ana', role: 'assistant' })])).toBe(false);
    expect(yes([owner(url, { deleted: true })])).toBe(false);
    expect(yes([owner(url, { eventDepth: 1 })])).toBe(false);
    expect(yes([owner(url, { status: 'failed' })])).toBe(false);
    expect(yes([owner(`${url}_2`)])).toBe(false);
  });
});

describe('the projects a message is about', () => {
  const projects = [
    { id: 'p1', name: 'Website' },
    { id: 'p2', name: 'Mobile app' },
    { id: 'p3', name: 'general' },
  ];
  it.each([
    ['names in the body', 'channel', 'Check the website and the Mobile App.', ['p1', 'p2']],
    ['a name inside a longer word', 'dm', 'The websites are down.', []],
    ['nothing named, in the channel of a project', 'channel', 'Why is it blocked?', ['p3']],
    ['nothing named, in a direct conversation', 'dm', 'Why is it blocked?', []],
  ] as const)('%s', (_case, kind, body, ids) => {
    expect(mentionedProjectIds(projects, { kind, name: 'general' }, body)).toEqual(ids);
  });
});
