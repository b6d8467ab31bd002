import { Button, Chip } from '@heroui/react';
import { LuArrowLeft, LuMessageSquare, LuWorkflow } from 'react-icons/lu';
import type { BrivetConfiguration } from '../../../workspace/types';
import { ParticipantAvatar } from '../../avatar/ParticipantAvatar';
import { windowNavigator } from '../../navigation';
import { useShell } from '../../ShellContext';

export interface BrivetProfileSummaryProps {
  brivet: BrivetConfiguration;
}

const FACTS: readonly { label: string; value: (brivet: BrivetConfiguration) => string }[] = [
  { label: 'Soul model', value: (brivet) => brivet.soul },
  { label: 'Coding brain', value: (brivet) => (brivet.brain === 'none' ? 'None' : brivet.brain) },
  { label: 'Autonomy', value: (brivet) => brivet.autonomy },
];

/** A Brivet's page in the directory: who it is, its soul and brain, and the ways to talk to it. */
export function BrivetProfileSummary({ brivet }: BrivetProfileSummaryProps) {
  const shell = useShell();
  const navigator = windowNavigator();
  return (
    <section id="brivet-detail" tabIndex={-1} aria-label={brivet.displayName} className="px-8 py-6 outline-none">
      <Button
        size="sm"
        variant="light"
        startContent={<LuArrowLeft aria-hidden className="size-4" />}
        onPress={() => navigator.openBrivets()}
        className="-ml-2 mb-4 text-default-600"
      >
        All Brivets
      </Button>
      <div className="flex flex-wrap items-center gap-4">
        <ParticipantAvatar member={brivet} size="lg" />
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-xl font-semibold text-foreground">{brivet.displayName}</h2>
          <p className="truncate text-sm text-default-500">
            @{brivet.handle} · {brivet.title || 'AI coworker'}
          </p>
        </div>
        <Chip size="sm" variant="dot" color={brivet.presence === 'online' ? 'success' : 'default'}>
          {brivet.presence}
        </Chip>
      </div>
      <dl className="mt-6 grid max-w-2xl grid-cols-1 gap-3 sm:grid-cols-3">
        {FACTS.map((fact) => (
          <div key={fact.label} className="rounded-xl border border-divider bg-content1 px-4 py-3">
            <dt className="text-xs font-medium text-default-500">{fact.label}</dt>
            <dd className="mt-0.5 truncate text-sm font-medium text-foreground">{fact.value(brivet) || '—'}</dd>
          </div>
        ))}
      </dl>
      <div className="mt-6 flex flex-wrap gap-2">
        <Button
          color="primary"
          startContent={<LuMessageSquare aria-hidden className="size-4" />}
          isDisabled={shell.busy}
          onPress={() => void shell.openDirectMessageWith(brivet.id)}
        >
          Message {brivet.displayName}
        </Button>
        <Button
          variant="flat"
          startContent={<LuWorkflow aria-hidden className="size-4" />}
          onPress={() => navigator.openBrivets({ id: brivet.id, page: 'workflow' })}
        >
          Behavior tree
        </Button>
      </div>
    </section>
  );
}
