import { LuFolder } from 'react-icons/lu';
import { EmptyState } from '../../../kit/views/EmptyState';

/** The sidebar of the projects view: the workspace's projects. */
export function ProjectsSidebar() {
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="px-4 pt-4 pb-3">
        <p className="text-[11px] font-semibold tracking-wider text-default-500 uppercase">Projects</p>
        <h2 className="text-lg leading-tight font-semibold text-foreground">All projects</h2>
      </div>
      <EmptyState icon={<LuFolder />} title="No projects yet" />
    </div>
  );
}
