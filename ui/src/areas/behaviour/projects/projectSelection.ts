// The selected project, kept in the persisted interface state so the list
// and the pane agree and a restart reopens it.
import { readStoredJson, writeStoredJson } from '../../../kit/storage';
import { createStore } from '../../../kit/store';
import { useStore } from '../../../kit/useStore';
import type { Project } from '../../../native/projectRecords';

export const SELECTED_PROJECT_KEY = 'brivet-ui-project';

const selection = createStore<string | null>(readStoredJson<string | null>(SELECTED_PROJECT_KEY, null));

export function selectProject(id: string | null): void {
  writeStoredJson(SELECTED_PROJECT_KEY, id);
  selection.setState(id);
}

/** The selected project, or the first of the store when that one is gone. */
export function shownProject(projects: readonly Project[], selectedId: string | null): Project | undefined {
  return projects.find((project) => project.id === selectedId) ?? projects[0];
}

export function useSelectedProjectId(): string | null {
  return useStore(selection, (id) => id);
}
