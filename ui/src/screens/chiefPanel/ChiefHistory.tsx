import { Link } from '@heroui/react';
import { relativeTime, shortTitle, type Thread } from '../../areas/behaviour/chief/panelThreads';
import { isRunning } from './panelView';
import { WorkingDot } from './WorkingDot';

/** Every chat of the panel, the most recent first. */
export function ChiefHistory(props: {
  threads: Thread[];
  running: Readonly<Record<string, string>>;
  onBack: () => void;
  onOpen: (id: string) => void;
}) {
  return (
    <div className="cos-history flex min-h-0 flex-1 flex-col">
      <div className="flex items-center gap-2 border-b border-divider px-3 py-2 text-xs">
        <Link size="sm" href="#" onPress={props.onBack}>
          Back
        </Link>
        <span className="text-default-500">{props.threads.length} chats</span>
      </div>
      <ul className="min-h-0 flex-1 overflow-y-auto p-1">
        {props.threads.map((thread) => {
          const requests = thread.entries.filter((entry) => entry.role === 'agent').length;
          return (
            <li key={thread.id}>
              <button
                type="button"
                className="w-full rounded-lg px-2 py-1.5 text-left hover:bg-default-100 focus-visible:outline-2 focus-visible:outline-focus"
                onClick={() => props.onOpen(thread.id)}
              >
                <span className="flex items-center gap-1.5 text-sm">
                  {isRunning(thread, props.running) && <WorkingDot />}
                  <span className="truncate">{shortTitle(thread.title)}</span>
                </span>
                <span className="text-xs text-default-400">
                  {requests} {requests === 1 ? 'request' : 'requests'} · {relativeTime(thread.updatedAt)} ago
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
