import { Button } from '@heroui/react';
import { LuTrash2 } from 'react-icons/lu';
import type { ApprovalPromptView } from './moderationTexts';

export interface DeletionApprovalPromptProps {
  view: ApprovalPromptView;
  onApprove: () => void;
  onCancel: () => void;
  onEnableZeus: () => void;
}

/** Asks the owner before a Brivet's large or risky deletion runs. */
export function DeletionApprovalPrompt({ view, onApprove, onCancel, onEnableZeus }: DeletionApprovalPromptProps) {
  return (
    <section
      role="alertdialog"
      aria-labelledby="deletion-approval-title"
      aria-describedby="deletion-approval-question"
      className="flex gap-3 rounded-large border border-danger-200 bg-danger-50 px-4 py-3 text-sm dark:border-danger-100"
    >
      <LuTrash2 aria-hidden className="mt-0.5 size-4 shrink-0 text-danger" />
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <h2 id="deletion-approval-title" className="font-semibold text-foreground">
          {view.title}
        </h2>
        <p id="deletion-approval-question" className="text-default-700">
          {view.question}
        </p>
        {view.error && (
          <p role="alert" className="text-danger">
            {view.error}
          </p>
        )}
        <div className="flex flex-wrap gap-2">
          <Button size="sm" color="danger" isDisabled={view.busy} onPress={onApprove}>
            Delete messages
          </Button>
          {view.offersZeus && (
            <Button size="sm" variant="flat" isLoading={view.busy} onPress={onEnableZeus}>
              Enable Zeus mode and delete
            </Button>
          )}
          <Button size="sm" variant="light" isDisabled={view.busy} onPress={onCancel}>
            Cancel
          </Button>
        </div>
      </div>
    </section>
  );
}
