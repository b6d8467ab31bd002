// The project store as the rest of the interface reads it: the list of a
// scope's projects, and assignments made one Brivet at a time.
import type { ChatScope } from '../../data/journal/records';
import { invoke, isDesktop } from '../../../native';

export interface ProjectListEntry {
  id: string;
  name: string;
  brivetIds: string[];
}

/** The scope's projects in store order; none outside the desktop app. */
export async function loadProjectList(scope: ChatScope): Promise<ProjectListEntry[]> {
  if (!isDesktop()) return [];
  const { projects } = await invoke('load_projects', { scope });
  return projects.map(({ id, name, brivetIds }) => ({ id, name, brivetIds }));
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
