import { Suspense, type ComponentType } from 'react';
import { ViewLoading } from './views/ViewLoading';

export interface WorkspaceSidebarProps {
  Content: ComponentType;
}

/** The sidebar column: what the current view shows beside it. */
export function WorkspaceSidebar({ Content }: WorkspaceSidebarProps) {
  return (
    <aside id="workspace-sidebar" aria-label="Sidebar" className="flex min-h-0 min-w-0 flex-col bg-sidebar">
      <Suspense fallback={<ViewLoading />}>
        <Content />
      </Suspense>
    </aside>
  );
}
