import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeInPage, makeHome, startApp, type App, type Home } from './harness';

const scope = { workspaceId: 'workspace-e2e', userId: 'user-e2e', apiOrigin: 'https://api.example.test' };

/** The id of the only project of a store the command returned. */
function onlyProjectId(store: unknown): string {
  const projects = (store as { projects?: unknown } | null)?.projects;
  const id = Array.isArray(projects) && projects.length === 1 ? (projects[0] as { id?: unknown }).id : undefined;
  if (typeof id !== 'string') throw new Error(`not a store of one project: ${JSON.stringify(store)}`);
  return id;
}

describe('projects through the bridge', () => {
  let home: Home;
  let running: App | undefined;

  beforeAll(() => {
    home = makeHome();
  });

  afterAll(async () => {
    await running?.stop();
    home?.remove();
  });

  const restart = async () => {
    const app = running;
    running = undefined;
    await app?.stop();
    running = await startApp(home);
    return running;
  };

  it('keeps a project created from the page across a restart', async () => {
    let app = await restart();
    expect(await invokeInPage(app.driver, 'load_projects', { scope })).toEqual({
      ok: true,
      value: { projects: [], brivets: {} },
    });
    const created = await invokeInPage(app.driver, 'change_projects', {
      scope,
      change: { kind: 'create', name: '  Apollo  ' },
    });
    expect(created).toMatchObject({
      ok: true,
      value: {
        projects: [{ name: 'Apollo', description: '', brivetIds: [], links: [], briefCitations: [] }],
        brivets: {},
      },
    });
    const saved = created.value;
    const projectId = onlyProjectId(saved);
    expect(projectId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    expect(
      await invokeInPage(app.driver, 'change_projects', {
        scope,
        change: { kind: 'create', name: 'x', description: 'not a field of create' },
      }),
    ).toMatchObject({
      ok: false,
      error: expect.stringMatching(/^invalid args `change` for command `change_projects`: /),
    });

    app = await restart();
    const loaded = await invokeInPage(app.driver, 'load_projects', { scope });
    expect(loaded).toEqual({ ok: true, value: saved });
    expect(
      await invokeInPage(app.driver, 'brivet_project_context', {
        scope,
        brivetId: 'brivet-1',
        projectIds: [projectId],
        includeBrief: true,
      }),
    ).toMatchObject({
      ok: true,
      value: [{ id: projectId, name: 'Apollo', assigned: false, workingDirectoryStatus: 'not_selected', links: [] }],
    });
    expect(await invokeInPage(app.driver, 'brivet_working_target', { scope, brivetId: 'brivet-1' })).toEqual({
      ok: true,
      value: null,
    });
  });
});
