import { Button, Spinner } from '@heroui/react';
import type { UseProjectsResult } from './useProjects';

/** Where the store stands: outside the desktop app, failed, or loading; nothing once it shows. */
export function ProjectsStatus({ workspace, prefix }: { workspace: UseProjectsResult; prefix: string }) {
  if (!workspace.available) {
    return (
      <p className="text-sm text-default-500">Projects and directory access are available in the Brivet desktop app.</p>
    );
  }
  if (workspace.error !== undefined) {
    return (
      <div className="flex flex-wrap items-center gap-3">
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
