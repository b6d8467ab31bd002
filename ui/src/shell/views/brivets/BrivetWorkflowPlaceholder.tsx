import { Button } from '@heroui/react';
import { LuArrowLeft, LuWorkflow } from 'react-icons/lu';
import type { BrivetConfiguration } from '../../../workspace/types';
import { windowNavigator } from '../../../kit/navigation';
import { EmptyState } from '../../../kit/views/EmptyState';

export interface BrivetWorkflowPlaceholderProps {
  brivet: BrivetConfiguration;
}

/** A Brivet's behavior-tree page, framed, before its editor is placed in it. */
export function BrivetWorkflowPlaceholder({ brivet }: BrivetWorkflowPlaceholderProps) {
  return (
    <section
      id="brivet-workflow"
      tabIndex={-1}
      aria-label={`${brivet.displayName} behavior tree`}
      className="flex min-h-0 flex-1 flex-col outline-none"
    >
      <header className="flex h-16 shrink-0 items-center gap-3 border-b border-divider px-6">
        <Button
          isIconOnly
          size="sm"
          variant="light"
          aria-label={`Back to ${brivet.displayName}`}
          onPress={() => windowNavigator().openBrivets({ id: brivet.id, page: 'profile' })}
        >
          <LuArrowLeft aria-hidden className="size-4" />
        </Button>
        <h1 className="truncate text-base font-semibold text-foreground">{brivet.displayName} · Behavior tree</h1>
      </header>
      <EmptyState icon={<LuWorkflow />} title="No behavior tree to show" className="flex-1">
        The steps {brivet.displayName} follows when deciding whether and how to act are drawn here.
      </EmptyState>
    </section>
  );
}
