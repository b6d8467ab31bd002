import { Button, Spinner } from '@heroui/react';
import { LuTerminal } from 'react-icons/lu';
import { ChatStatusLabel } from '../conversation/body/ChatStatusLabel';
import { MarkdownBody } from '../conversation/body/MarkdownBody';
import { buildLabel } from '../chief/panelDeployments';
import {
  AGENT_LABELS,
  interleaveSteering,
  partsText,
  type AgentEntry,
  type PanelAgent,
  type PanelEvent,
  type Thread,
  type UserEntry,
} from '../chief/panelThreads';

const NO_LINK = () => undefined;

export interface TranscriptProps {
  thread: Thread;
  installed: (agent: PanelAgent) => boolean;
  canRetry: boolean;
  onDebug: (entry: AgentEntry, agent: PanelAgent) => void;
  onRetry: (entry: AgentEntry) => void;
}

export function ChiefTranscript({ thread, installed, canRetry, onDebug, onRetry }: TranscriptProps) {
  return (
    <>
      {interleaveSteering(thread.entries).map((slice) =>
        slice.kind === 'user' ? (
          <UserBubble key={slice.entry.id} entry={slice.entry} />
        ) : (
          <AgentSlice
            key={slice.key}
            entry={slice.entry}
            events={slice.events}
            last={slice.last}
            installed={installed}
            canRetry={canRetry}
            onDebug={onDebug}
            onRetry={onRetry}
          />
        ),
      )}
    </>
  );
}

// A request is shown as it was written, line breaks kept, with its pills in
// place: as markdown, attached image paths would turn into broken images.
function UserBubble({ entry }: { entry: UserEntry }) {
  return (
    <div className="cos-user ml-8 self-end whitespace-pre-wrap break-words rounded-2xl bg-primary-50 px-3 py-2 text-sm dark:bg-primary-900/30">
      {entry.parts.map((part, index) =>
        part.kind === 'pill' ? (
          <span
            key={index}
            title={part.selector}
            className="cos-pill mx-0.5 inline-block max-w-56 truncate rounded-md bg-primary-100 px-1.5 align-bottom font-mono text-xs leading-5 text-primary-700 dark:bg-primary-900/50 dark:text-primary-300"
          >
            {part.selector}
          </span>
        ) : (
          <span key={index}>{part.value}</span>
        ),
      )}
    </div>
  );
}

function toolCount(events: PanelEvent[]): number {
  const tools = events.filter((event) => event.kind === 'tool');
  const named = tools.filter((event) => !event.text.startsWith('Command exited with ')).length;
  return named === 0 ? tools.length : named;
}

function EventList({ events }: { events: PanelEvent[] }) {
  const firstTool = events.findIndex((event) => event.kind === 'tool');
  const tools = events.filter((event) => event.kind === 'tool');
  return (
    <>
      {events.map((event, index) => {
        if (event.kind === 'tool') {
          if (index !== firstTool) return null;
          return (
            <details key={index} className="cos-tools rounded-lg border border-divider px-2 py-1 text-xs">
              <summary className="cursor-pointer text-default-600">Called {toolCount(tools)} tools</summary>
              <ul className="mt-1 space-y-0.5 font-mono text-default-500">
                {tools.map((tool, i) => (
                  <li key={i} className="break-all">
                    {tool.text}
                  </li>
                ))}
              </ul>
            </details>
          );
        }
        if (event.kind === 'text' || event.kind === 'result') {
          return <MarkdownBody key={index} body={event.text} role="assistant" onOpenReference={NO_LINK} />;
        }
        return (
          <p
            key={index}
            className={`cos-event cos-event--${event.kind} whitespace-pre-wrap break-words font-mono text-xs ${event.kind === 'error' ? 'text-danger' : 'text-default-500'}`}
          >
            <span className="mr-1 uppercase tracking-wide opacity-70">{event.kind}</span>
            {event.text}
          </p>
        );
      })}
    </>
  );
}

interface AgentSliceProps extends Omit<TranscriptProps, 'thread'> {
  entry: AgentEntry;
  events: PanelEvent[];
  last: boolean;
}

function AgentSlice({ entry, events, last, installed, canRetry, onDebug, onRetry }: AgentSliceProps) {
  const ended = entry.status !== 'running';
  const debuggable =
    ended &&
    (entry.status === 'failed' ||
      entry.status === 'interrupted' ||
      entry.events.some((event) => event.kind === 'error'));
  return (
    <div className="cos-agent flex flex-col gap-1.5 text-sm" data-entry={entry.id} data-status={entry.status}>
      <div className="flex items-center gap-2 text-xs font-medium text-default-500">
        <span>{AGENT_LABELS[entry.agent]}</span>
        {last && <ChatStatusLabel status={entry.status} className="cos-status" />}
      </div>
      <EventList events={events} />
      {last && (
        <>
          {entry.status === 'running' && <p className="cos-thinking text-xs text-default-400">Thinking…</p>}
          {entry.stoppedBy && <p className="text-xs text-warning">Stopped by another agent: {entry.stoppedBy}</p>}
          {ended && entry.changedFiles.length > 0 && <ChangedFiles entry={entry} />}
          {entry.status === 'done' && entry.build && (
            <BuildBox entry={entry} canRetry={canRetry} onRetry={() => onRetry(entry)} />
          )}
          {debuggable && (
            <div className="cos-debug flex flex-wrap items-center gap-2 text-xs text-default-500">
              <span>Debug in a terminal</span>
              {(['codex', 'claude'] as const).map((agent) => (
                <Button
                  key={agent}
                  size="sm"
                  variant="flat"
                  className="cos-debug-button"
                  startContent={<LuTerminal aria-hidden className="size-3.5" />}
                  title={`Open Terminal with ${AGENT_LABELS[agent]} in interactive mode, seeded with this run's context`}
                  isDisabled={!installed(agent)}
                  onPress={() => onDebug(entry, agent)}
                >
                  {AGENT_LABELS[agent]}
                </Button>
              ))}
            </div>
          )}
        </>
      )}
    </div>
  );
}

function ChangedFiles({ entry }: { entry: AgentEntry }) {
  const heading = entry.commit
    ? `Committed ${entry.commit}`
    : entry.commitError
      ? 'Changed, but the commit failed'
      : 'Changed files';
  return (
    <div className="cos-changes rounded-lg border border-divider bg-content2 px-3 py-2 text-xs">
      <p className="font-medium">{heading}</p>
      <ul className="mt-1 font-mono text-default-500">
        {entry.changedFiles.map((file) => (
          <li key={file} className="break-all">
            {file}
          </li>
        ))}
      </ul>
      {entry.commitError && <p className="mt-1 text-danger">{entry.commitError}</p>}
    </div>
  );
}

function BuildBox({ entry, canRetry, onRetry }: { entry: AgentEntry; canRetry: boolean; onRetry: () => void }) {
  const build = entry.build!;
  const working = build.status === 'running' || build.status === 'repairing' || build.status === 'installed';
  return (
    <div
      className="cos-deployment rounded-lg border border-divider bg-content2 px-3 py-2 text-xs"
      data-build={build.status}
    >
      <div className="flex items-center gap-2">
        {working && <Spinner size="sm" aria-hidden />}
        <span className={`font-medium ${build.status === 'failed' ? 'text-danger' : ''}`}>{buildLabel(build)}</span>
        {build.status === 'failed' && (
          <Button
            id={`cos-deployment-retry-${entry.id}`}
            size="sm"
            variant="flat"
            className="ml-auto"
            isDisabled={!canRetry}
            onPress={onRetry}
          >
            Retry
          </Button>
        )}
      </div>
      {build.lines.length > 0 && (
        <pre className="mt-1 max-h-40 overflow-auto whitespace-pre-wrap break-all font-mono text-default-500">
          {build.lines.slice(-12).join('\n')}
        </pre>
      )}
    </div>
  );
}

/** The request a thread's agent entry answered: the user entry just before it. */
export function requestBefore(thread: Thread, entry: AgentEntry): UserEntry | undefined {
  const index = thread.entries.indexOf(entry);
  const before = thread.entries[index - 1];
  return before?.role === 'user' ? before : undefined;
}

export function queuedText(entry: UserEntry): string {
  return partsText(entry.parts);
}
