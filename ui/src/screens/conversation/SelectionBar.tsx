import { Button } from '@heroui/react';
import { useEffect, useRef } from 'react';
import { LuTrash2 } from 'react-icons/lu';
import type { MessageSelection } from './selection/useMessageSelection';

export interface SelectionBarProps {
  selection: MessageSelection;
  moderates: boolean;
  deletionDisabled: boolean;
}

/** What can be done with the selected messages. */
export function SelectionBar({ selection, moderates, deletionDisabled }: SelectionBarProps) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  useEffect(() => cancelRef.current?.focus(), []);
  const count = selection.selectedIds.length;
  return (
    <div
      role="toolbar"
      aria-label="Selected messages"
      className="flex flex-wrap items-center gap-2 rounded-large border border-divider bg-content1 px-3 py-2 shadow-small"
    >
      <span className="text-sm font-medium text-foreground">{count} selected</span>
      {!moderates && <span className="text-xs text-default-500">You can only delete your own messages.</span>}
      <div className="ml-auto flex gap-2">
        <Button size="sm" variant="light" onPress={selection.selectAll} isDisabled={selection.deleting}>
          Select all
        </Button>
        <Button
          size="sm"
          color="danger"
          startContent={selection.deleting ? undefined : <LuTrash2 aria-hidden className="size-3.5" />}
          isLoading={selection.deleting}
          isDisabled={count === 0 || deletionDisabled}
          onPress={() => void selection.remove()}
        >
          {count > 0 ? `Delete (${count})` : 'Delete'}
        </Button>
        <Button ref={cancelRef} size="sm" variant="flat" onPress={selection.cancel} isDisabled={selection.deleting}>
          Cancel
        </Button>
      </div>
    </div>
  );
}
