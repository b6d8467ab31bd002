import { afterEach, describe, expect, it } from 'vitest';
import { DEFAULT_CONFIGURATION_SERVICES } from './configurationServices';
import { installFakeHost, type FakeHost } from '../../../native/testing/fakeHost';
import { loadProjectList } from '../projects/projectList';

const scope = { workspaceId: 'w', userId: 'u', apiOrigin: 'https://api.test' };
const project = {
  id: 'p1',
  name: 'Apollo',
  description: 'notes',
  directories: [],
  brivetIds: ['b1'],
  links: [],
  briefCitations: [],
};

describe('the project store for configuration saves', () => {
  let host: FakeHost | undefined;
  afterEach(() => host?.remove());

  it('is absent in the browser preview, so assignments there are refused', async () => {
    expect(DEFAULT_CONFIGURATION_SERVICES.projects).toBeUndefined();
    await expect(loadProjectList(scope)).resolves.toEqual([]);
  });

  it('lists and assigns real projects in the desktop app', async () => {
    host = installFakeHost({
      load_projects: () => ({ projects: [project], brivets: {} }),
      change_projects: () => ({ projects: [project], brivets: {} }),
    });
    const projects = DEFAULT_CONFIGURATION_SERVICES.projects!;
    await expect(projects.load(scope)).resolves.toEqual([{ id: 'p1', name: 'Apollo', brivetIds: ['b1'] }]);
    await projects.assign(scope, 'p1', 'b2', true);
    expect(host.callsOf('change_projects')).toEqual([
      { scope, change: { kind: 'assignBrivet', projectId: 'p1', brivetId: 'b2', assigned: true } },
    ]);
  });
});
