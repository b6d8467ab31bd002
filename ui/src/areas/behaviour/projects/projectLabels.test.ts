import { describe, expect, it } from 'vitest';
import type { Project, SessionLink } from '../../../native/projectRecords';
import { afterSave, copyTextOf, directoryLabel, linkCountLabel, linkDetail, matchingProjects } from './projectLabels';
import { shownProject } from './projectSelection';

function project(id: string, name: string): Project {
  return { id, name, description: '', directories: [], brivetIds: [], links: [], briefCitations: [] };
}

const session = (provider: SessionLink['provider']): SessionLink => ({
  id: 'l',
  provider,
  title: 'Fix',
  source: { kind: 'session', sessionId: 'abc', file: '/s.jsonl' },
});

describe('project labels', () => {
  it('names folders, links and counts', () => {
    expect(directoryLabel({ id: 'd', path: '/srv/app', sshHost: 'build' })).toBe('build:/srv/app');
    expect(directoryLabel({ id: 'd', path: '/home/me/app' })).toBe('/home/me/app');
    expect([0, 1, 2].map(linkCountLabel)).toEqual(['0 links', '1 link', '2 links']);
    expect(copyTextOf(session('codex'))).toBe('codex resume abc');
    expect(copyTextOf(session('claude'))).toBe('claude --resume abc');
    const thread: SessionLink = { id: 'l', provider: 'codex', title: 't', source: { kind: 'url', url: 'thread://x' } };
    expect(copyTextOf(thread)).toBe('thread://x');
    expect(linkDetail(thread)).toBe('Codex · thread://x');
  });

  it('searches by trimmed, case-blind name in store order', () => {
    const projects = [project('1', 'Apollo'), project('2', 'Gemini'), project('3', 'apollo notes')];
    expect(matchingProjects(projects, '  APOLLO ').map((p) => p.id)).toEqual(['1', '3']);
    expect(matchingProjects(projects, '')).toHaveLength(3);
  });

  it('falls back to the first project when the selected one is gone', () => {
    const projects = [project('1', 'A'), project('2', 'B')];
    expect(shownProject(projects, '2')?.id).toBe('2');
    expect(shownProject(projects, 'deleted')?.id).toBe('1');
    expect(shownProject([], '1')).toBeUndefined();
  });

  it('lets a saved field follow the project only when it still holds what was sent', () => {
    expect(afterSave('Apollo', 'Apollo')).toBeUndefined();
    expect(afterSave('Apollo 2', 'Apollo')).toBe('Apollo 2');
  });
});
