// The project store as the rest of the interface reads it: the list of a
// scope's projects, and assignments made one Brivet at a time.
import type { ChatScope } from '../../data/journal/records';
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';

export interface ProjectListEntry {
  id: string;
  name: string;
  brivetIds: string[];
}

interface ProjectList {
  load(scope: ChatScope): Promise<ProjectListEntry[]>;
}

const desktopProjectList: ProjectList = {
  load: async (scope) => {
    const { projects } = await invoke('load_projects', { scope });
    return projects.map(({ id, name, brivetIds }) => ({ id, name, brivetIds }));
  },
};

// The project store lives in the desktop app; the browser preview has none.
const previewProjectList: ProjectList = { load: async () => [] };

const projectList = hostBackend({ desktop: desktopProjectList, preview: previewProjectList });

/** The scope's projects in store order; none outside the desktop app. */
export async function loadProjectList(scope: ChatScope): Promise<ProjectListEntry[]> {
  return projectList().load(scope);
}

export interface ProjectAssignment {
  id: string;
  brivetIds: string[];
}

/** How a configuration save reads and changes which projects a Brivet is assigned to. */
export interface ProjectAssignments {
  load(scope: ChatScope): Promise<ProjectAssignment[]>;
  assign(scope: ChatScope, projectId: string, brivetId: string, assigned: boolean): Promise<void>;
}

export const NATIVE_PROJECT_ASSIGNMENTS: ProjectAssignments = {
  load: loadProjectList,
  assign: async (scope, projectId, brivetId, assigned) => {
    await invoke('change_projects', { scope, change: { kind: 'assignBrivet', projectId, brivetId, assigned } });
  },
};
