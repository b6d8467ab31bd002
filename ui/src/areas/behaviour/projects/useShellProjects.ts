// The projects view's wiring: the current workspace's scope, its live store,
// the selected project and the Brivets the user manages.
import { useMemo } from 'react';
import { isHierarchicalManager } from '../../data/workspace/rules';
import { chatScope } from '../../data/workspace/scope';
import { useWorkspaceParts } from '../../data/workspace/useWorkspace';
import { selectProject, shownProject, useSelectedProjectId } from './projectSelection';
import { useProjects } from './useProjects';

export function useShellProjects() {
  // Not the conversations: a new message elsewhere leaves the projects view alone.
  const snapshot = useWorkspaceParts('workspace', 'me', 'brivets', 'orgChart');
  const workspaceId = snapshot?.workspace.id;
  const userId = snapshot?.me.id;
  const scope = useMemo(
    () => (workspaceId && userId ? chatScope({ workspace: { id: workspaceId }, me: { id: userId } }) : undefined),
    [workspaceId, userId],
  );
  const workspace = useProjects(scope);
  const selectedId = useSelectedProjectId();
  const project = shownProject(workspace.data.projects, selectedId);
  const brivets = useMemo(
    () =>
      snapshot
        ? snapshot.brivets.filter((brivet) => isHierarchicalManager(snapshot.orgChart, snapshot.me.id, brivet.id))
        : [],
    [snapshot],
  );
  return { workspace, project, brivets, select: selectProject };
}
