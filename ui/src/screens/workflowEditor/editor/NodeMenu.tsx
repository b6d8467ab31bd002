import { Button } from '@heroui/react';
import { useEffect, useRef } from 'react';
import type { BehaviorNodeKind } from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import { KIND_LABELS } from './flowElements';
import type { Branch } from './treeEdits';

const CHILD_KINDS: BehaviorNodeKind[] = ['scenario', 'decision', 'response', 'tool', 'pointer'];
const PARENT_KINDS: BehaviorNodeKind[] = ['scenario', 'decision'];

export interface NodeMenuProps {
  incoming: boolean;
  branch: Branch | undefined;
  /** Where the menu sits inside the canvas. */
  at: { x: number; y: number };
  onAdd: (kind: BehaviorNodeKind) => void;
  onClose: () => void;
}

export function nodeMenuTitle(incoming: boolean, branch: Branch | undefined): string {
  if (incoming) return 'Add a parent node';
  if (branch) return `Add ${branch === 'yes' ? 'Yes' : 'No'} branch`;
  return 'Add next node';
}

/** The kinds of node that may be added at a port, the first one focused. */
export function NodeMenu({ incoming, branch, at, onAdd, onClose }: NodeMenuProps) {
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => first.current?.focus(), []);
  const kinds = incoming ? PARENT_KINDS : CHILD_KINDS;
  return (
    <div
      id="workflow-node-menu"
      role="menu"
      aria-label={nodeMenuTitle(incoming, branch)}
      className="absolute z-20 flex w-52 flex-col gap-1 rounded-xl border border-divider bg-content1 p-2 shadow-lg"
      style={{ left: at.x, top: at.y }}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === 'Escape') {
          event.preventDefault();
          onClose();
        }
      }}
    >
      <div className="flex items-center justify-between px-1 pb-1">
        <p className="text-xs font-semibold text-default-600">{nodeMenuTitle(incoming, branch)}</p>
        <button
          id="workflow-close-node-menu"
          type="button"
          aria-label="Close"
          className="rounded px-1 text-default-500 hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-focus"
          onClick={onClose}
        >
          ×
        </button>
      </div>
      {kinds.map((kind, index) => (
        <Button
          key={kind}
          id={`workflow-menu-add-${kind}`}
          ref={index === 0 ? first : undefined}
          role="menuitem"
          size="sm"
          variant="light"
          className="justify-start"
          onPress={() => onAdd(kind)}
        >
          {KIND_LABELS[kind]}
        </Button>
      ))}
    </div>
  );
}
