// The shell's one live view of the current scope's project store, shared by
// the projects list, the pane and a Brivet's directory access.
import { useCallback, useEffect, useMemo } from 'react';
import type { ChatScope } from '../../data/journal/records';
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import type { ProjectChange, Projects } from '../../../native/projectRecords';
import { useStore } from '../../../kit/useStore';
import { markedAnswer, PROJECTS_LOADED_MARK } from './answerMarks';
import {
  createProjectsWorkspace,
  projectsView,
  PROJECTS_CHANGED_EVENT,
  type ChangeOptions,
  type ProjectsBackend,
  type ProjectsState,
  type ProjectsView,
} from './projectsWorkspace';

// The project store lives in the desktop app; the browser preview shows that it has none.
const storeAvailable = hostBackend({ desktop: true, preview: false });

export const NATIVE_PROJECTS_BACKEND: ProjectsBackend = {
  available: storeAvailable,
  load: (scope) => markedAnswer(PROJECTS_LOADED_MARK, invoke('load_projects', { scope })),
  change: (scope, change) => invoke('change_projects', { scope, change }),
  reveal: async (scope, projectId, linkId) => {
    await invoke('reveal_project_session', { scope, projectId, linkId });
  },
};

const shared = createProjectsWorkspace(NATIVE_PROJECTS_BACKEND);
let listeners = 0;
const reloadOnChange = () => shared.reload();

export interface UseProjectsResult extends ProjectsView {
  retry: () => void;
  change: (change: ProjectChange, options?: ChangeOptions) => Promise<Projects | null | undefined>;
  reveal: (projectId: string, linkId: string) => Promise<void>;
}

export function useProjects(scope: ChatScope | undefined): UseProjectsResult {
  const key = scope ? JSON.stringify(scope) : '';
  useEffect(() => {
    if (listeners++ === 0) window.addEventListener(PROJECTS_CHANGED_EVENT, reloadOnChange);
    return () => {
      if (--listeners === 0) window.removeEventListener(PROJECTS_CHANGED_EVENT, reloadOnChange);
    };
  }, []);
  useEffect(() => {
    shared.setScope(key === '' ? undefined : (JSON.parse(key) as ChatScope));
  }, [key]);
  const available = NATIVE_PROJECTS_BACKEND.available();
  // Until the effect has moved the store to this scope, nothing of another scope shows.
  const select = useCallback(
    (state: ProjectsState) => projectsView(state.key === key ? state : { ...state, key }, available),
    [key, available],
  );
  // Only what the view shows: the store's move to the scope as the shell mounts
  // changes nothing shown, and no longer draws the whole shell again before its first paint.
  const view = useStore(shared.store, select, sameView);
  return useMemo(() => ({ ...view, retry: shared.retry, change: shared.change, reveal: shared.reveal }), [view]);
}

function sameView(a: ProjectsView, b: ProjectsView): boolean {
  return (
    a.data === b.data && a.error === b.error && a.available === b.available && a.ready === b.ready && a.busy === b.busy
  );
}
