// Figures for `make bench`: the projects view drawn for 50 projects of 20
// links each once the store has loaded, the folder suggestions of a channel
// merged at their bounds (1,500 local and 4 × 1,500 SSH folders), and the
// page's share of the project prompt in a turn (8 projects with full briefs;
// the native calls it waits for are measured in the window).
import { cleanup, render } from '@testing-library/react';
import { bench, describe, vi } from 'vitest';
import type { Project, ProjectContext, Projects } from '../../native/projectRecords';
import { mergedDirectories } from '../../areas/behaviour/projects/directorySuggestions';
import { projectPrompt } from '../../areas/behaviour/projects/projectPrompt';
import { ProjectSidebar } from './ProjectSidebar';
import { ProjectsPane } from './ProjectsPane';
import type { UseProjectsResult } from '../../areas/behaviour/projects/useProjects';

function project(index: number): Project {
  return {
    id: `p${index}`,
    name: `Project ${index}`,
    description: 'Notes '.repeat(40),
    directories: [{ id: `d${index}`, path: `/home/me/work/project-${index}` }],
    brivetIds: ['b1'],
    links: Array.from({ length: 20 }, (_, link) => ({
      id: `l${index}-${link}`,
      provider: link % 2 === 0 ? ('codex' as const) : ('claude' as const),
      title: `Session ${link}`,
      source:
        link % 3 === 0
          ? { kind: 'url' as const, url: `https://example.test/${index}/${link}` }
          : { kind: 'session' as const, sessionId: `session-${index}-${link}`, file: `/s/${index}-${link}.jsonl` },
    })),
    briefCitations: [],
  };
}

const data: Projects = { projects: Array.from({ length: 50 }, (_, index) => project(index)), brivets: {} };
const workspace: UseProjectsResult = {
  data,
  error: undefined,
  available: true,
  ready: true,
  busy: false,
  retry: () => undefined,
  change: () => Promise.resolve(undefined),
  reveal: () => Promise.resolve(),
};
const brivets = [{ id: 'b1', displayName: 'Hermes' }] as never[];

const contexts: ProjectContext[] = data.projects.slice(0, 8).map((entry) => ({
  id: entry.id,
  name: entry.name,
  assigned: true,
  briefSaved: true,
  briefVisible: true,
  directoryConfigured: true,
  directoryGrantCount: 1,
  projectDirectoryGrantCount: 1,
  workingDirectoryStatus: 'ready',
  workingDirectoryError: null,
  workingTarget: null,
  brief: 'Decisions and open questions. '.repeat(400),
  briefCitations: [],
  linkCount: entry.links.length,
  links: entry.links.map((link) => ({ id: link.id, title: link.title, provider: link.provider, state: 'ready' })),
})) as never;
vi.mock('../../native', () => ({
  invoke: (name: string) => Promise.resolve(name === 'load_projects' ? data : contexts),
}));
vi.mock('../../native/backend', () => ({
  hostBackend: (implementations: { desktop: unknown }) => () => implementations.desktop,
}));
const turn = {
  context: { scope: {}, conversation: { kind: 'channel', name: '#launch' } } as never,
  brivet: { id: 'b1' } as never,
  event: { message: { body: 'Where does @Project 3 stand?' } } as never,
};

const suggestions = (count: number, prefix: string, remote: boolean) =>
  Array.from({ length: count }, (_, index) => ({ path: `folder-${index}/inner`, prefix, source: prefix, remote }));
const parts = {
  local: { suggestions: suggestions(1500, './', false), failed: false },
  remote: {
    suggestions: [0, 1, 2, 3].flatMap((host) => suggestions(1500, `host${host}:~/work/`, true)),
    failed: false,
  },
};

describe('projects view', () => {
  bench('list and pane for 50 projects with 20 links each (budget 150 ms)', () => {
    render(
      <>
        <ProjectSidebar workspace={workspace} selected="p0" onSelect={() => undefined} />
        <ProjectsPane workspace={workspace} project={data.projects[0]} brivets={brivets} />
      </>,
    );
    cleanup();
  });

  bench('folder suggestions merged at their bounds', () => {
    mergedDirectories(parts);
  });

  bench("the project prompt's page work for 8 projects (budget with the native calls: 30 ms)", async () => {
    await projectPrompt(turn.context, turn.brivet, turn.event);
  });
});
