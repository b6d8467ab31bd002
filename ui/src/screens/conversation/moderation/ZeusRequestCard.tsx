import { Button } from '@heroui/react';
import { LuZap } from 'react-icons/lu';
import { ZEUS_REQUEST_TEXT, type ZeusRequestView } from './moderationTexts';

export interface ZeusRequestCardProps {
  brivetName: string;
  view: ZeusRequestView;
  onAnswer: (approve: boolean) => void;
}

/** Under a Brivet's request for Zeus mode: what it asks, and the manager's answer. */
export function ZeusRequestCard({ brivetName, view, onAnswer }: ZeusRequestCardProps) {
  return (
    <section
      aria-label="Zeus mode request"
      className="mt-2 flex gap-3 rounded-large border border-warning-200 bg-warning-50 px-4 py-3 text-sm dark:border-warning-100"
    >
      <LuZap aria-hidden className="mt-0.5 size-4 shrink-0 text-warning-600" />
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <h3 className="font-semibold text-foreground">Zeus mode request</h3>
        <p className="text-default-700">{ZEUS_REQUEST_TEXT(brivetName)}</p>
        {view.kind === 'answered' && <p className="font-medium text-default-600">{view.text}</p>}
        {view.kind === 'answerable' && (
          <div className="flex gap-2">
            <Button size="sm" color="warning" isLoading={view.saving} onPress={() => onAnswer(true)}>
              Enable Zeus mode
            </Button>
            <Button size="sm" variant="light" isDisabled={view.saving} onPress={() => onAnswer(false)}>
              Decline
            </Button>
          </div>
        )}
      </div>
    </section>
  );
}
