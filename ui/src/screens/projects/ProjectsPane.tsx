import type { Project } from '../../native/projectRecords';
import type { BrivetConfiguration } from '../../areas/data/workspace/types';
import { ProjectDetails } from './ProjectDetails';
import { ProjectsStatus } from '../../areas/behaviour/projects/ProjectsStatus';
import type { UseProjectsResult } from '../../areas/behaviour/projects/useProjects';

export interface ProjectsPaneProps {
  workspace: UseProjectsResult;
  project: Project | undefined;
  brivets: readonly BrivetConfiguration[];
}

/** The selected project's page. */
export function ProjectsPane({ workspace, project, brivets }: ProjectsPaneProps) {
  return (
    <div id="projects-pane" className="flex min-h-0 flex-1 flex-col overflow-y-auto">
      <header className="border-b border-divider px-8 pt-6 pb-6">
        <p className="text-[11px] font-semibold tracking-wider text-default-500 uppercase">Projects</p>
        <h1 className="text-2xl font-semibold tracking-tight text-foreground">{project?.name ?? 'Projects'}</h1>
        <p className="mt-1.5 text-sm text-default-500">Keep project notes, directories, and agent sessions together.</p>
      </header>
      <div className="mx-auto flex w-full max-w-3xl flex-col gap-6 px-8 py-6">
        <ProjectsStatus workspace={workspace} prefix="projects" pinned />
        {project ? (
          // Keyed by project: unsaved edits never carry over to another project.
          <ProjectDetails key={project.id} workspace={workspace} project={project} brivets={brivets} />
        ) : (
          workspace.ready && (
            <p className="py-10 text-center text-sm text-default-500">
              Create a project to organize its directories and session links.
            </p>
          )
        )}
      </div>
    </div>
  );
}
