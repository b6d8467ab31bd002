import { describe, expect, it, vi } from 'vitest';
import type { ChatScope } from '../../data/journal/records';
import type { Projects } from '../../../native/projectRecords';
import {
  CHANGE_IN_FLIGHT,
  createProjectsWorkspace,
  EMPTY_PROJECTS,
  projectsView,
  WORKSPACE_UNAVAILABLE,
  type ProjectsBackend,
} from './projectsWorkspace';

const scopeA: ChatScope = { workspaceId: 'a', userId: 'u', apiOrigin: 'https://a.test' };
const scopeB: ChatScope = { workspaceId: 'b', userId: 'u', apiOrigin: 'https://a.test' };

function store(name: string): Projects {
  return {
    projects: [{ id: name, name, description: '', directories: [], brivetIds: [], links: [], briefCitations: [] }],
    brivets: {},
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function backend(overrides: Partial<ProjectsBackend> = {}): ProjectsBackend {
  return {
    available: () => true,
    load: vi.fn(() => Promise.resolve(store('loaded'))),
    change: vi.fn(() => Promise.resolve(store('changed'))),
    reveal: vi.fn(() => Promise.resolve()),
    ...overrides,
  };
}

const view = (workspace: ReturnType<typeof createProjectsWorkspace>) => projectsView(workspace.store.getState(), true);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the live project store', () => {
  it('drops a load answer that belongs to an older scope or an older load', async () => {
    const loads = [0, 1, 2, 3].map(() => deferred<Projects>());
    let call = 0;
    const workspace = createProjectsWorkspace(backend({ load: () => loads[call++]!.promise }));
    workspace.setScope(scopeA);
    workspace.setScope(scopeB);
    loads[0]!.resolve(store('from A'));
    await settle();
    expect(view(workspace)).toMatchObject({ data: EMPTY_PROJECTS, ready: false, error: undefined });

    workspace.reload();
    loads[1]!.resolve(store('older load of B'));
    loads[2]!.resolve(store('newest load of B'));
    await settle();
    expect(view(workspace).data.projects[0]!.name).toBe('newest load of B');

    // A failure of the previous scope is not shown for the next one.
    workspace.setScope(scopeA);
    expect(view(workspace)).toMatchObject({ data: EMPTY_PROJECTS, ready: false, error: undefined });
  });

  it('shows a load failure with retry, and stays ready across later reloads', async () => {
    const load = vi.fn().mockRejectedValueOnce('The project store is unreadable.').mockResolvedValue(store('p'));
    const workspace = createProjectsWorkspace(backend({ load }));
    workspace.setScope(scopeA);
    await settle();
    expect(view(workspace)).toMatchObject({ error: 'The project store is unreadable.', ready: false });
    workspace.retry();
    expect(view(workspace).error).toBeUndefined();
    await settle();
    expect(view(workspace)).toMatchObject({ ready: true, error: undefined });
    workspace.reload();
    expect(view(workspace).ready).toBe(true);
  });

  it('lets one change run at a time and refuses the rest', async () => {
    const pending = deferred<Projects | null>();
    const change = vi.fn(() => pending.promise);
    const workspace = createProjectsWorkspace(backend({ change }));
    workspace.setScope(scopeA);
    await settle();
    const first = workspace.change({ kind: 'create', name: 'One' });
    expect(view(workspace).busy).toBe(true);
    await expect(workspace.change({ kind: 'create', name: 'Two' })).resolves.toBeUndefined();
    await expect(workspace.change({ kind: 'create', name: 'Two' }, { throwOnError: true })).rejects.toThrow(
      CHANGE_IN_FLIGHT,
    );
    pending.resolve(store('changed'));
    await expect(first).resolves.toEqual(store('changed'));
    expect(change).toHaveBeenCalledTimes(1);
    expect(view(workspace)).toMatchObject({ busy: false, data: store('changed') });
  });

  it('keeps the record on a failed or cancelled change and reports the failure', async () => {
    const change = vi.fn().mockResolvedValueOnce(null).mockRejectedValueOnce('Project not found.');
    const workspace = createProjectsWorkspace(backend({ change }));
    workspace.setScope(scopeA);
    await settle();
    await expect(workspace.change({ kind: 'addDirectory', owner: { kind: 'project', id: 'p' } })).resolves.toBeNull();
    await expect(workspace.change({ kind: 'delete', projectId: 'p' }, { throwOnError: true })).rejects.toThrow(
      'Project not found.',
    );
    expect(view(workspace)).toMatchObject({ data: store('loaded'), error: 'Project not found.', busy: false });
  });

  it('refuses everything without a scope or outside the desktop app', async () => {
    const offline = backend({ available: () => false });
    const workspace = createProjectsWorkspace(offline);
    workspace.setScope(scopeA);
    expect(offline.load).not.toHaveBeenCalled();
    await expect(workspace.change({ kind: 'create', name: 'x' }, { throwOnError: true })).rejects.toThrow(
      WORKSPACE_UNAVAILABLE,
    );
    const noScope = createProjectsWorkspace(backend());
    await expect(noScope.reveal('p', 'l', { throwOnError: true })).rejects.toThrow(WORKSPACE_UNAVAILABLE);
  });

  it('drops answers after the view closed', async () => {
    const pending = deferred<Projects>();
    const workspace = createProjectsWorkspace(backend({ load: () => pending.promise }));
    workspace.setScope(scopeA);
    workspace.close();
    pending.resolve(store('late'));
    await settle();
    expect(view(workspace).ready).toBe(false);
  });
});
