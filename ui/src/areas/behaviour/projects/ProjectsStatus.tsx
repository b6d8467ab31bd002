import { Button, Spinner } from '@heroui/react';
import type { UseProjectsResult } from './useProjects';

export interface ProjectsStatusProps {
  workspace: UseProjectsResult;
  prefix: string;
  /**
   * Keeps a failure in sight at the top of a scrolling pane: a change asked
   * for far down the pane would otherwise report above the fold.
   */
  pinned?: boolean;
}

/** Where the store stands: outside the desktop app, failed, or loading; nothing once it shows. */
export function ProjectsStatus({ workspace, prefix, pinned = false }: ProjectsStatusProps) {
  if (!workspace.available) {
    return (
      <p className="text-sm text-default-500">Projects and directory access are available in the Brivet desktop app.</p>
    );
  }
  if (workspace.error !== undefined) {
    return (
      <div
        className={`flex flex-wrap items-center gap-3 ${pinned ? 'sticky top-0 z-20 -mx-3 rounded-b-medium border-b border-danger-200 bg-background px-3 py-2 dark:border-danger-100' : ''}`}
      >
        <p id={`${prefix}-error`} role="alert" className="text-sm text-danger">
          {workspace.error}
        </p>
        {!workspace.ready && (
          <Button id={`${prefix}-retry`} size="sm" variant="flat" onPress={workspace.retry}>
            Retry
          </Button>
        )}
      </div>
    );
  }
  if (!workspace.ready) return <Spinner size="sm" label="Loading local projects…" labelColor="foreground" />;
  return null;
}
