import { ProjectsPane } from '../../../projects/ProjectsPane';
import { useShellProjects } from '../../../projects/useShellProjects';

/** The projects view: the selected project's page. */
export function ProjectsView() {
  const { workspace, project, brivets } = useShellProjects();
  return <ProjectsPane workspace={workspace} project={project} brivets={brivets} />;
}
