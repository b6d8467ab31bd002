import { Button } from '@heroui/react';
import { readRuntimeEvents } from '../../../areas/data/journal/runtimeEvents';
import { useLoad } from '../../../kit/load/useLoad';
import type { ChatScope } from '../../../areas/data/journal/records';
import { brivetRuntimeEvents, runtimeEventLine } from './runtimeEvents';

export interface RuntimeEventsListProps {
  brivetId: string;
  scope: ChatScope;
}

/** "Runtime events": what happened to the Brivet's recent requests, read again on "Refresh events". */
export function RuntimeEventsList({ brivetId, scope }: RuntimeEventsListProps) {
  const events = useLoad(['runtime-events', brivetId, scope], async () =>
    brivetRuntimeEvents(await readRuntimeEvents(scope), brivetId),
  );
  return (
    <div id="brivet-runtime-events" className="flex flex-col gap-2 border-t border-divider pt-4">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h3 className="text-sm font-medium text-foreground">Runtime events</h3>
        <Button
          id="brivet-runtime-events-refresh"
          size="sm"
          variant="flat"
          isLoading={events.status === 'loading'}
          onPress={events.retry}
        >
          Refresh events
        </Button>
      </div>
      {events.status === 'failed' ? (
        <p role="alert" className="text-sm text-danger">
          Could not load runtime events: {events.error}
        </p>
      ) : events.value === undefined ? (
        <p className="text-sm text-default-500">Loading events…</p>
      ) : events.value.length === 0 ? (
        <p className="text-sm text-default-500">No runtime events yet.</p>
      ) : (
        <ul className="flex max-h-64 flex-col gap-1 overflow-y-auto rounded-medium bg-default-100 p-2 font-mono text-xs text-default-700">
          {events.value.map((event) => (
            <li key={event.id} className="break-words">
              {runtimeEventLine(event)}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
