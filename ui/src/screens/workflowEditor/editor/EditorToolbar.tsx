import { Button } from '@heroui/react';
import { memo, type ReactNode } from 'react';
import { LuCircleHelp, LuFlag, LuLink, LuMessageSquareText, LuPencil, LuWrench } from 'react-icons/lu';
import type { BehaviorNodeKind } from '../../../areas/behaviour/workflow/behaviorTreeChecks';

const TOOLBAR: { kind: BehaviorNodeKind; id: string; icon: ReactNode; label: string }[] = [
  { kind: 'scenario', id: 'workflow-add-scenario', icon: <LuFlag aria-hidden className="size-4" />, label: 'Scenario' },
  {
    kind: 'decision',
    id: 'workflow-add-decision',
    icon: <LuCircleHelp aria-hidden className="size-4" />,
    label: 'Decision',
  },
  {
    kind: 'response',
    id: 'workflow-add-response',
    icon: <LuMessageSquareText aria-hidden className="size-4" />,
    label: 'What to say',
  },
  { kind: 'tool', id: 'workflow-add-tool', icon: <LuWrench aria-hidden className="size-4" />, label: 'Call a tool' },
  {
    kind: 'pointer',
    id: 'workflow-add-pointer',
    icon: <LuLink aria-hidden className="size-4" />,
    label: 'Linked behavior',
  },
];

export interface EditorToolbarProps {
  saving: boolean;
  /** The selected linked behavior, which the toolbar offers to open. */
  pointerId: string | undefined;
  onAdd: (kind: BehaviorNodeKind) => void;
  onEnterLinked: (pointerId: string) => void;
}

/** The add buttons above the canvas: drawn again only when saving or the selected linked behavior changes. */
export const EditorToolbar = memo(function EditorToolbar({
  saving,
  pointerId,
  onAdd,
  onEnterLinked,
}: EditorToolbarProps) {
  return (
    <div
      role="toolbar"
      aria-label="Add to the behavior tree"
      className="flex shrink-0 flex-wrap items-center gap-2 border-b border-divider px-6 py-2"
    >
      {TOOLBAR.map((entry) => (
        <Button
          key={entry.kind}
          id={entry.id}
          size="sm"
          variant="flat"
          isDisabled={saving}
          startContent={entry.icon}
          onPress={() => onAdd(entry.kind)}
        >
          {entry.label}
        </Button>
      ))}
      {pointerId !== undefined && (
        <Button
          id={`workflow-edit-pointer-${pointerId}`}
          size="sm"
          color="primary"
          variant="flat"
          startContent={<LuPencil aria-hidden className="size-4" />}
          onPress={() => onEnterLinked(pointerId)}
        >
          Edit linked behavior
        </Button>
      )}
    </div>
  );
});
