import { LuFolderOpen } from 'react-icons/lu';
import { EmptyState } from '../../../kit/views/EmptyState';
import { ViewHeader } from '../../../kit/views/ViewHeader';

/** The projects view: the selected project's page. */
export function ProjectsView() {
  return (
    <div className="flex min-h-0 flex-1 flex-col overflow-y-auto">
      <ViewHeader
        title="Projects"
        description="Projects gather local folders and the Brivets that work in them, with the sources they cite."
      />
      <EmptyState icon={<LuFolderOpen />} title="No project selected" className="flex-1">
        Projects of this workspace open here.
      </EmptyState>
    </div>
  );
}
