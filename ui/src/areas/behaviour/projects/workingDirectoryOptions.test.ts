import { describe, expect, it } from 'vitest';
import type { Projects } from '../../../native/projectRecords';
import { UNAVAILABLE_DIRECTORY, workingDirectoryChoice } from './workingDirectoryOptions';

function store(workingDirectory: string | null): Projects {
  return {
    projects: [
      {
        id: 'p1',
        name: 'Apollo',
        description: '',
        directories: [{ id: 'd2', path: '/srv/app', sshHost: 'build' }],
        brivetIds: ['b1'],
        links: [],
        briefCitations: [],
      },
      {
        id: 'p2',
        name: 'Other',
        description: '',
        directories: [{ id: 'd3', path: '/x' }],
        brivetIds: [],
        links: [],
        briefCitations: [],
      },
    ],
    brivets: { b1: { directories: [{ id: 'd1', path: '/home/me/work' }], workingDirectory } },
  };
}

describe('the tool working directory', () => {
  it('offers the default, own grants, then the assigned projects’ grants', () => {
    expect(workingDirectoryChoice(store('d2'), 'b1')).toEqual({
      options: [
        { key: 'default', label: 'Default local Brivet workspace' },
        { key: 'd1', label: 'Local · /home/me/work' },
        { key: 'd2', label: 'Apollo · Remote · build:/srv/app' },
      ],
      selected: 'd2',
      unavailable: false,
    });
    expect(workingDirectoryChoice(store(null), 'b9').selected).toBe('default');
  });

  it('marks a revoked or unassigned directory unavailable', () => {
    const choice = workingDirectoryChoice(store('d3'), 'b1');
    expect(choice.unavailable).toBe(true);
    expect(choice.options.at(-1)).toEqual({ key: 'd3', label: UNAVAILABLE_DIRECTORY });
  });
});
