import { Chip } from '@heroui/react';
import type { SidebarMode } from '../../kit/navigation';

const EYEBROWS: Record<SidebarMode, string> = {
  overview: 'Workspace',
  channels: 'Channels',
  dms: 'Direct messages',
};

export interface SidebarWorkspaceCardProps {
  mode: SidebarMode;
  workspaceName: string | undefined;
}

/** The sidebar's heading: what it lists, in which workspace. */
export function SidebarWorkspaceCard({ mode, workspaceName }: SidebarWorkspaceCardProps) {
  return (
    <div className="flex items-start justify-between gap-3 px-4 pt-4 pb-3">
      <div className="min-w-0">
        <p className="text-[11px] font-semibold tracking-wider text-default-500 uppercase">{EYEBROWS[mode]}</p>
        <h2 className="truncate text-lg leading-tight font-semibold text-foreground">{workspaceName || 'Brivet'}</h2>
      </div>
      <Chip
        size="sm"
        variant="dot"
        color="success"
        classNames={{ base: 'mt-1 shrink-0 border-1 border-divider', content: 'text-[11px] text-default-600' }}
      >
        Local workspace
      </Chip>
    </div>
  );
}
