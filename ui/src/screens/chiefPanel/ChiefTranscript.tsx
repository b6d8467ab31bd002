import { Button, Chip, Spinner, type ChipProps } from '@heroui/react';
import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { LuChevronRight, LuTerminal, LuWrench } from 'react-icons/lu';
import { chatStatusText } from '../../areas/data/messages/ChatStatusLabel';
import { MarkdownBody } from '../../areas/data/messages/MarkdownBody';
import { pillLabel } from '../../areas/behaviour/chief/elementSelector';
import { buildLabel } from '../../areas/behaviour/chief/panelDeployments';
import { TranscriptLayout, type Chunks, type TranscriptBlock } from '../../areas/behaviour/chief/transcriptBlocks';
import {
  AGENT_LABELS,
  interleaveSteering,
  partsText,
  type AgentEntry,
  type PanelAgent,
  type PanelEvent,
  type Thread,
  type UserEntry,
} from '../../areas/behaviour/chief/panelThreads';

const NO_LINK = () => undefined;

export interface TranscriptProps {
  thread: Thread;
  installed: (agent: PanelAgent) => boolean;
  canRetry: boolean;
  onDebug: (entry: AgentEntry, agent: PanelAgent) => void;
  onRetry: (entry: AgentEntry) => void;
}

export function ChiefTranscript({ thread, installed, canRetry, onDebug, onRetry }: TranscriptProps) {
  // The slices that did not change are not drawn again while a run streams:
  // their handlers stay the same functions and reach the latest ones.
  const latest = useRef({ onDebug, onRetry });
  useLayoutEffect(() => {
    latest.current = { onDebug, onRetry };
  });
  const debug = useCallback((entry: AgentEntry, agent: PanelAgent) => latest.current.onDebug(entry, agent), []);
  const retry = useCallback((entry: AgentEntry) => latest.current.onRetry(entry), []);
  const codex = installed('codex');
  const claude = installed('claude');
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
            codexInstalled={codex}
            claudeInstalled={claude}
            canRetry={canRetry}
            onDebug={debug}
            onRetry={retry}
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
    <div className="cos-user ml-auto w-fit max-w-[calc(100%-2rem)] whitespace-pre-wrap break-words rounded-2xl bg-primary-50 px-3 py-2 text-sm dark:bg-primary-900/30">
      {entry.parts.map((part, index) =>
        part.kind === 'pill' ? (
          <span
            key={index}
            title={part.selector}
            className="cos-pill mx-0.5 inline-block max-w-56 truncate rounded-md bg-primary-100 px-1.5 align-bottom text-xs font-medium leading-5 text-primary-700"
          >
            {pillLabel(part.selector, entry.references.find((reference) => reference.selector === part.selector)?.text)}
          </span>
        ) : (
          <span key={index}>{part.value}</span>
        ),
      )}
    </div>
  );
}

const PLAIN_TONES: Record<PlainKind, string> = {
  raw: 'border-default-200 bg-default-50 text-default-600 dark:border-default-100 dark:bg-default-50/40',
  reasoning:
    'border-secondary-200 bg-secondary-50/60 text-default-600 dark:border-secondary-100 dark:bg-secondary-50/20',
  file: 'border-primary-200 bg-primary-50/60 text-default-700 dark:border-primary-100 dark:bg-primary-50/20',
  error:
    'border-danger-200 bg-danger-50 text-danger-700 dark:border-danger-100 dark:bg-danger-50/30 dark:text-danger-500',
};

// Chunks and replies scrolled out of view are neither laid out nor painted
// again while a run streams below them.
const SKIPPED_OFF_SCREEN = '[content-visibility:auto] [contain-intrinsic-size:auto_60px]';

type PlainKind = Extract<TranscriptBlock, { kind: 'plain' }>['eventKind'];

// How each kind of line is headed; "raw" is the stream parser's name for plain output.
const PLAIN_LABELS: Record<PlainKind, string> = {
  raw: 'Output',
  reasoning: 'Reasoning',
  file: 'File',
  error: 'Error',
};

// A full chunk never changes: it is drawn once, however long the run streams.
// The last chunk grows in place, so its length tells that it changed.
const Chunk = memo(
  function Chunk({ lines, className }: { lines: string[]; length: number; className: string }) {
    return <div className={`${SKIPPED_OFF_SCREEN} ${className}`}>{lines.join('\n')}</div>;
  },
  (before, after) => before.length === after.length && before.className === after.className,
);

function ChunkedLines({ lines, className }: { lines: Chunks; className: string }) {
  return (
    <>
      {lines.chunks.map((chunk, index) => (
        <Chunk key={index} lines={chunk} length={chunk.length} className={className} />
      ))}
    </>
  );
}

// A block's lines grow in place: its size tells whether it changed.
const PlainBlock = memo(
  function PlainBlock({ block }: { block: Extract<TranscriptBlock, { kind: 'plain' }>; size: number }) {
    return (
      <div
        className={`cos-event cos-event--${block.eventKind} rounded-lg border px-2.5 py-1.5 ${PLAIN_TONES[block.eventKind]}`}
      >
        <span className="cos-event-kind mb-0.5 inline-block rounded bg-default-200/70 px-1 text-[10px] font-medium leading-4 text-default-500 dark:bg-default-100">
          {PLAIN_LABELS[block.eventKind]}
        </span>
        <ChunkedLines
          lines={block.lines}
          className={`whitespace-pre-wrap break-words font-mono text-xs leading-5 ${block.eventKind === 'reasoning' ? 'font-sans italic' : ''}`}
        />
      </div>
    );
  },
  (before, after) => before.block === after.block && before.size === after.size,
);

const ToolGroup = memo(
  function ToolGroup({ block }: { block: Extract<TranscriptBlock, { kind: 'tools' }>; size: number }) {
    return (
      <details className="cos-tools group rounded-lg border border-divider bg-content1 px-2.5 py-1.5 text-xs">
        <summary className="flex cursor-pointer list-none items-center gap-1.5 text-default-600 outline-none focus-visible:ring-2 focus-visible:ring-focus">
          <LuWrench aria-hidden className="size-3.5 text-default-400" />
          <span>Called {block.count} tools</span>
          <LuChevronRight aria-hidden className="ml-auto size-3.5 text-default-400 transition group-open:rotate-90" />
        </summary>
        <div className="mt-1.5 border-t border-divider pt-1.5">
          <ChunkedLines
            lines={block.lines}
            className="whitespace-pre-wrap break-all font-mono leading-5 text-default-500"
          />
        </div>
      </details>
    );
  },
  (before, after) => before.block === after.block && before.size === after.size,
);

// A reply arriving in a stream shows its text at once and is drawn as
// Markdown in a render of its own, one that gives way to the lines still
// streaming: parsing every reply of a batch would hold the frame that shows it.
const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
  const drawn = useDeferredValue(text, '');
  return (
    <div className={SKIPPED_OFF_SCREEN}>
      {drawn === text ? (
        <MarkdownBody body={text} role="assistant" onOpenReference={NO_LINK} />
      ) : (
        <div className="cos-reply-text whitespace-pre-wrap break-words">{text}</div>
      )}
    </div>
  );
});

function EventList({ events }: { events: PanelEvent[] }) {
  // Kept for the life of the slice: a streamed batch lays out only its own events.
  const [layout] = useState(() => new TranscriptLayout());
  return (
    <>
      {layout.blocksOf(events).map((block) => {
        if (block.kind === 'tools') return <ToolGroup key={block.key} block={block} size={block.lines.size} />;
        if (block.kind === 'markdown') return <MarkdownBlock key={block.key} text={block.text} />;
        return <PlainBlock key={block.key} block={block} size={block.lines.size} />;
      })}
    </>
  );
}

interface AgentSliceProps {
  entry: AgentEntry;
  events: PanelEvent[];
  last: boolean;
  codexInstalled: boolean;
  claudeInstalled: boolean;
  canRetry: boolean;
  onDebug: (entry: AgentEntry, agent: PanelAgent) => void;
  onRetry: (entry: AgentEntry) => void;
}

// Every state in words of the same case, beside the kit's "Working" and "Done".
const STATUS_TEXTS: Record<AgentEntry['status'], string> = {
  running: chatStatusText('running'),
  done: chatStatusText('done'),
  failed: 'Failed',
  interrupted: 'Interrupted',
  cancelled: 'Cancelled',
  stopped: 'Stopped',
};

const STATUS_COLORS: Record<AgentEntry['status'], ChipProps['color']> = {
  running: 'primary',
  done: 'success',
  failed: 'danger',
  interrupted: 'warning',
  cancelled: 'default',
  stopped: 'default',
};

// A slice's events only grow, so their number tells whether it changed.
const AgentSlice = memo(AgentSliceView, (before, after) =>
  (Object.keys(before) as (keyof AgentSliceProps)[]).every((key) =>
    key === 'events' ? before.events.length === after.events.length : before[key] === after[key],
  ),
);

// How long a running agent must print nothing before "Thinking…" animates.
const QUIET_MS = 1_000;

/**
 * True once `count` has held still for `QUIET_MS`. While lines stream in, the
 * growing transcript shows the run is alive; an animation beside it would
 * only make the window draw every frame on top of the lines.
 */
function useQuiet(count: number, active: boolean): boolean {
  const [quietAt, setQuietAt] = useState(-1);
  useEffect(() => {
    if (!active) return;
    const timer = setTimeout(() => setQuietAt(count), QUIET_MS);
    return () => clearTimeout(timer);
  }, [count, active]);
  return active && quietAt === count;
}

function AgentSliceView(props: AgentSliceProps) {
  const { entry, events, last, canRetry, onDebug, onRetry } = props;
  const installed = (agent: PanelAgent) => (agent === 'codex' ? props.codexInstalled : props.claudeInstalled);
  const ended = entry.status !== 'running';
  const quiet = useQuiet(events.length, last && !ended);
  const debuggable =
    ended &&
    (entry.status === 'failed' ||
      entry.status === 'interrupted' ||
      entry.events.some((event) => event.kind === 'error'));
  return (
    <div className="cos-agent space-y-1.5 text-sm" data-entry={entry.id} data-status={entry.status}>
      <div className="flex items-center gap-2 text-xs">
        <span className="font-semibold text-default-700">{AGENT_LABELS[entry.agent]}</span>
        {last && (
          <Chip size="sm" variant="flat" color={STATUS_COLORS[entry.status]} classNames={{ content: 'font-medium' }}>
            <span role="status" className={`cos-status cos-status--${entry.status}`}>
              {STATUS_TEXTS[entry.status]}
            </span>
          </Chip>
        )}
      </div>
      <EventList events={events} />
      {last && (
        <>
          {entry.status === 'running' && (
            <div className="cos-thinking flex h-5 items-center gap-2 text-xs text-default-500">
              {quiet && <Spinner size="sm" variant="dots" color="current" aria-hidden />}
              Thinking…
            </div>
          )}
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
