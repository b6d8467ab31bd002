import { ProjectsPane } from '../../../screens/projects/ProjectsPane';
import { useShellProjects } from '../../../areas/behaviour/projects/useShellProjects';

/** The projects view: the selected project's page. */
export function ProjectsView() {
  const { workspace, project, brivets } = useShellProjects();
  return <ProjectsPane workspace={workspace} project={project} brivets={brivets} />;
}
