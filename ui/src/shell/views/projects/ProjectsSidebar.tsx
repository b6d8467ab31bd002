import { ProjectSidebar } from '../../../screens/projects/ProjectSidebar';
import { useShellProjects } from '../../../areas/behaviour/projects/useShellProjects';

/** The sidebar of the projects view: the workspace's projects. */
export function ProjectsSidebar() {
  const { workspace, project, select } = useShellProjects();
  return <ProjectSidebar workspace={workspace} selected={project?.id} onSelect={select} />;
}
