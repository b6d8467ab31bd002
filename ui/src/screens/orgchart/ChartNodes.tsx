import { Chip } from '@heroui/react';
import { Handle, Position, type NodeProps } from '@xyflow/react';
import { LuBoxes, LuUsers } from 'react-icons/lu';
import { ParticipantAvatar } from '../../areas/data/media/avatar/ParticipantAvatar';
import type { CardNode, GroupNode } from './chartNodes';

const PICKED = 'shadow-xl ring-2 ring-primary ring-offset-2 ring-offset-background';
const DROP_RING = {
  valid: 'ring-2 ring-success ring-offset-2 ring-offset-background',
  invalid: 'ring-2 ring-danger ring-offset-2 ring-offset-background',
} as const;

/** A person's or Brivet's card: avatar, name, title and kind. */
export function OrgChartCard({ data }: NodeProps<CardNode>) {
  const { entry, isChief, avatar, drop, picked } = data;
  return (
    <div
      className={`flex h-full w-full items-center gap-3 rounded-xl border border-divider bg-content1 px-4 shadow-sm transition-shadow hover:shadow-md ${drop ? DROP_RING[drop] : ''} ${picked ? PICKED : ''}`}
      data-drop={drop}
    >
      <Handle type="target" position={Position.Top} isConnectable={false} className="!opacity-0" />
      <ParticipantAvatar member={entry} size="md" src={avatar} />
      <div className="min-w-0 flex-1">
        {/* Sizes a fitted chart can still be read at (see READABLE_ZOOM). */}
        <p className="truncate text-base font-semibold leading-6 text-foreground">{entry.displayName}</p>
        <p className="org-card-title truncate text-sm text-default-500">{isChief ? 'Chief of staff' : entry.title}</p>
        <Chip
          size="sm"
          variant="flat"
          color={entry.kind === 'brivet' ? 'primary' : 'default'}
          className="mt-1 h-5 px-1.5 text-xs capitalize"
        >
          {entry.kind}
        </Chip>
      </div>
      <Handle type="source" position={Position.Bottom} isConnectable={false} className="!opacity-0" />
    </div>
  );
}

/** A pod's or sub-organization's frame, dragged by its heading. */
export function OrgGroupFrame({ data }: NodeProps<GroupNode>) {
  const { group, drop, picked } = data;
  const pod = group.kind === 'pod';
  return (
    <div
      className={`h-full w-full rounded-2xl border-2 ${pod ? 'border-primary/40 bg-primary/5' : 'border-dashed border-secondary/50 bg-secondary/5'} ${drop ? DROP_RING[drop] : ''} ${picked ? PICKED : ''}`}
      data-drop={drop}
    >
      <div className="org-group-heading flex h-10 cursor-grab items-center gap-2 px-3 text-sm">
        {pod ? (
          <LuUsers aria-hidden className="size-4 text-primary" />
        ) : (
          <LuBoxes aria-hidden className="size-4 text-secondary" />
        )}
        <span className="truncate font-semibold text-foreground">{group.name}</span>
        <span className="ml-auto shrink-0 rounded-md bg-default-100 px-1.5 py-0.5 text-[11px] text-default-600">
          {pod ? 'Pod' : 'Sub-org'}
        </span>
      </div>
    </div>
  );
}
