import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownTrigger, Link } from '@heroui/react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { LuBot, LuChevronDown, LuCrosshair, LuEllipsis, LuGripVertical, LuSquarePen, LuX } from 'react-icons/lu';
import { intelligenceModel } from '../../areas/data/catalog/frameRanking';
import { useModelFrame } from '../../areas/data/catalog/frameStore';
import { elementReference } from '../../areas/behaviour/chief/elementSelector';
import { PanelController, panelRunsAgents, type PanelPorts } from '../../areas/behaviour/chief/panelController';
import { clampPosition, defaultPosition, panelSize, type Point } from '../../areas/behaviour/chief/panelGeometry';
import { debugPrompt, withAttachments } from '../../areas/behaviour/chief/panelPrompts';
import {
  AGENT_LABELS,
  PANEL_STATE_KEY,
  THREADS_KEY,
  loadThreads,
  panelTitle,
  runsLeftRunning,
  relativeTime,
  shortTitle,
  threadsByRecency,
  type AgentEntry,
  type ElementReference,
  type PanelAgent,
  type Part,
  type Thread,
} from '../../areas/behaviour/chief/panelThreads';
import { copyText } from '../../kit/clipboard';
import { readStoredJson, tryWriteStoredJson, writeStoredJson } from '../../kit/storage';
import { usePersistedState } from '../../kit/usePersistedState';
import { windowNavigator } from '../../kit/navigation';
import { invoke, listen } from '../../native';
import { useModelSetup } from '../../areas/behaviour/modelSetup';
import { ChiefComposer, type ComposerDraft, type ComposerHandle } from './ChiefComposer';
import { ChiefQueue } from './ChiefQueue';
import { ChiefTranscript, requestBefore } from './ChiefTranscript';
import { useFollowBottom } from './useFollowBottom';
import { pillReferences } from './composerContent';
import { useElementPicker } from './useElementPicker';
import { usePanelDrag } from './usePanelDrag';

interface PanelState {
  position?: Point;
  activeThreadId?: string;
  reopen: boolean;
}

export const DROPS_UNAVAILABLE = 'Could not enable file drops. Try reopening this view.';
export const DROP_IN_DESKTOP = 'Drop files in the desktop app so the agent can access their paths.';
export const COPY_FAILED = 'Could not copy the session ID. Please try again.';

function windowSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

function makePorts(): PanelPorts {
  return {
    invoke,
    desktop: panelRunsAgents(),
    saveThreads: (threads) => tryWriteStoredJson(THREADS_KEY, threads),
    reopenOnLoad: () => {
      const state = readStoredJson<PanelState>(PANEL_STATE_KEY, { reopen: false });
      writeStoredJson(PANEL_STATE_KEY, { ...state, reopen: true });
    },
    setTimer: (run, ms) => {
      const timer = window.setTimeout(run, ms);
      return () => window.clearTimeout(timer);
    },
    now: () => Date.now(),
  };
}

function shortenHome(path: string): string {
  return path.replace(/^\/(home|Users)\/[^/]+/, '~');
}

function isRunning(thread: Thread, running: Readonly<Record<string, string>>): boolean {
  return running[thread.id] !== undefined;
}

/** The floating Chief of Staff panel and its launcher, on top of every view. */
export function ChiefPanel({ appointedChief }: { appointedChief?: { id: string; displayName: string } }) {
  const [controller] = useState(() => {
    const stored = readStoredJson<unknown>(THREADS_KEY, []);
    return new PanelController(loadThreads(stored), makePorts(), runsLeftRunning(stored));
  });
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const { threads, running, workspace, error } = snapshot;
  const desktop = panelRunsAgents();

  const [panelState, setPanelState] = useState<PanelState>(() => {
    const stored = readStoredJson<Partial<PanelState>>(PANEL_STATE_KEY, {});
    return {
      position: stored.position ? clampPosition(stored.position, windowSize()) : undefined,
      activeThreadId: typeof stored.activeThreadId === 'string' ? stored.activeThreadId : undefined,
      reopen: stored.reopen === true,
    };
  });
  const updatePanel = useCallback((patch: Partial<PanelState>) => {
    setPanelState((previous) => {
      const next = { ...previous, ...patch };
      writeStoredJson(PANEL_STATE_KEY, next);
      return next;
    });
  }, []);
  const open = panelState.reopen;

  const [view, setView] = usePersistedState<'chat' | 'history'>('brivet-chief-view', 'chat');
  const [agent, setAgent] = usePersistedState<PanelAgent>('brivet-chief-agent', 'codex');
  const [intelligence, setIntelligence] = usePersistedState<number>('brivet-chief-intelligence', 3);
  const [fullAccess, setFullAccess] = usePersistedState<boolean>('brivet-chief-fullAccess', false);
  const [attachments, setAttachments] = usePersistedState<string[]>('brivet-chief-attachments', []);
  const [draft, setDraft] = usePersistedState<ComposerDraft | null>('brivet-chief-composer', null);
  const [menu, setMenu] = useState<'threads' | 'session' | undefined>();
  const [dropHint, setDropHint] = useState(false);
  const [size, setSize] = useState(windowSize);
  const composer = useRef<ComposerHandle>(null);
  const panel = useRef<HTMLDivElement>(null);
  // Closing the panel from inside it hands the focus to the launcher that
  // takes its place, not to the page.
  const focusLauncher = useRef(false);
  // The reference of each pill, by selector, starting with those of the kept draft.
  const [kept] = useState(
    () =>
      new Map<string, ElementReference>((draft?.references ?? []).map((reference) => [reference.selector, reference])),
  );

  const frame = useModelFrame();
  const model = intelligenceModel(frame, agent, intelligence);
  const setup = useModelSetup();

  const shownThread = threads.find((thread) => thread.id === panelState.activeThreadId);
  const shownRunning = shownThread ? isRunning(shownThread, running) : false;
  const title = panelTitle(appointedChief);
  const dimensions = panelSize(size);
  const position = panelState.position ?? defaultPosition(size);

  // Run events and the workspace information, for the life of the panel.
  useEffect(() => {
    const stopLines = listen('chief-of-staff://line', (line) => controller.handleLine(line));
    const stopDone = listen('chief-of-staff://done', (done) => controller.handleDone(done));
    void controller.start();
    const hidden = () => {
      if (document.visibilityState === 'hidden') controller.saveNow();
    };
    const leaving = () => controller.saveNow();
    document.addEventListener('visibilitychange', hidden);
    window.addEventListener('pagehide', leaving);
    return () => {
      stopLines();
      stopDone();
      document.removeEventListener('visibilitychange', hidden);
      window.removeEventListener('pagehide', leaving);
    };
  }, [controller]);

  useEffect(() => {
    const resize = () => {
      setSize(windowSize());
      setPanelState((previous) =>
        previous.position ? { ...previous, position: clampPosition(previous.position, windowSize()) } : previous,
      );
    };
    window.addEventListener('resize', resize);
    return () => window.removeEventListener('resize', resize);
  }, []);

  const picker = useElementPicker((element, withContent) => {
    const reference = elementReference(element, withContent);
    kept.set(reference.selector, reference);
    composer.current?.attach(reference);
  });

  const drag = usePanelDrag(
    panel,
    position,
    (next) => updatePanel({ position: next }),
    (next) => clampPosition(next, windowSize()),
  );

  // Files dragged onto the window from the desktop, hit-tested against the composer.
  useEffect(() => {
    if (!open || view !== 'chat' || !desktop) return;
    const overComposer = (point: Point) => {
      const box = composer.current?.element()?.closest('.cos-composer')?.getBoundingClientRect();
      return (
        box !== undefined && point.x >= box.left && point.x <= box.right && point.y >= box.top && point.y <= box.bottom
      );
    };
    try {
      return listen('brivet://drag-drop', (drop) => {
        if (drop.type === 'leave') return setDropHint(false);
        const over = overComposer(drop.position);
        if (drop.type !== 'drop') return setDropHint(over);
        setDropHint(false);
        if (!over) return;
        setAttachments((previous) => [...new Set([...previous, ...drop.paths])]);
        composer.current?.focus();
      });
    } catch {
      controller.setError(DROPS_UNAVAILABLE);
      return undefined;
    }
  }, [open, view, desktop, controller, setAttachments]);

  const newChat = () => {
    updatePanel({ activeThreadId: undefined });
    setView('chat');
    window.setTimeout(() => composer.current?.focus(), 0);
  };

  const send = async () => {
    const written = composer.current?.read() ?? [];
    const parts = withAttachments(written, attachments);
    const outcome = await controller.send({
      parts,
      references: pillReferences(written, kept),
      agent,
      fullAccess,
      model: model?.id,
      threadId: shownThread?.id,
    });
    if (outcome.kind === 'not-installed') {
      if (await setup.ensureHarness(agent)) await controller.refreshWorkspace();
      return;
    }
    if (outcome.kind === 'sent' || outcome.kind === 'queued') {
      composer.current?.clear();
      setAttachments([]);
      if (outcome.kind === 'sent') updatePanel({ activeThreadId: outcome.threadId });
    }
  };

  const stop = useCallback(() => {
    if (shownThread) void controller.stop(shownThread.id);
  }, [controller, shownThread]);

  // The composer is drawn again only when its own props change, not for every
  // batch of a streaming run: its handlers stay the same functions.
  const latest = useRef({ send, stop });
  useLayoutEffect(() => {
    latest.current = { send, stop };
  });
  const onSend = useCallback(() => void latest.current.send(), []);
  const onStop = useCallback(() => latest.current.stop(), []);
  const codexInstalled = controller.isInstalled('codex');
  const claudeInstalled = controller.isInstalled('claude');
  const installed = useCallback(
    (name: PanelAgent) => (name === 'codex' ? codexInstalled : claudeInstalled),
    [codexInstalled, claudeInstalled],
  );
  const removeAttachment = useCallback(
    (path: string) => setAttachments((previous) => previous.filter((p) => p !== path)),
    [setAttachments],
  );
  const referencesOf = useCallback((parts: Part[]) => pillReferences(parts, kept), [kept]);

  // Escape stops the shown thread's run when nothing else takes it.
  useEffect(() => {
    if (!open || view !== 'chat' || !shownRunning || picker.mode !== 'off' || menu) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.repeat || event.isComposing || event.defaultPrevented) return;
      stop();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, view, shownRunning, picker.mode, menu, stop]);

  const debug = async (entry: AgentEntry, debugAgent: PanelAgent) => {
    if (!desktop) return controller.setError('Debugging in a terminal needs the Brivet desktop app.');
    const thread = threads.find((t) => t.entries.includes(entry));
    const prompt = debugPrompt({
      root: workspace?.projectDir,
      entry,
      request: thread ? requestBefore(thread, entry) : undefined,
    });
    try {
      await invoke('debug_in_terminal', { agent: debugAgent, prompt });
      controller.setError(undefined);
    } catch (failure) {
      controller.setError(String(failure));
    }
  };

  const sessionId = useMemo(() => {
    const agents = (shownThread?.entries ?? []).filter((e): e is AgentEntry => e.role === 'agent' && !!e.sessionId);
    return agents[agents.length - 1]?.sessionId;
  }, [shownThread]);

  const workingThreads = threads.filter((thread) => isRunning(thread, running)).length;
  const recent = threadsByRecency(threads);

  // Closed, the panel is a button at the title bar's right end, in the room
  // the title bar keeps free for it: floating over a view, it would cover
  // that view's controls.
  if (!open) {
    return (
      <button
        type="button"
        id="chief-of-staff-launcher"
        ref={(button) => {
          if (!button || !focusLauncher.current) return;
          focusLauncher.current = false;
          button.focus();
        }}
        data-cos-exempt
        title={title}
        aria-label={`Open ${title}`}
        className="cos-launcher fixed right-[18px] top-[6px] z-40 flex size-9 items-center justify-center rounded-full bg-primary text-primary-foreground shadow-md transition hover:scale-105 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-focus"
        onClick={() => {
          updatePanel({ reopen: true, position: panelState.position ?? defaultPosition(windowSize()) });
          window.setTimeout(() => composer.current?.focus(), 0);
        }}
      >
        <LuBot aria-hidden className="size-5" />
        {workingThreads > 0 && (
          <span className="absolute -right-0.5 -top-0.5 size-2.5 rounded-full bg-success ring-2 ring-background" />
        )}
      </button>
    );
  }

  return (
    <div
      ref={panel}
      id="chief-of-staff-panel"
      role="dialog"
      aria-label={title}
      className="cos-panel fixed z-40 flex flex-col overflow-hidden rounded-2xl border border-divider bg-background text-foreground shadow-2xl"
      style={{ left: position.x, top: position.y, width: dimensions.width, height: dimensions.height }}
      onDragOver={(event) => !desktop && event.preventDefault()}
      onDrop={(event) => {
        // A browser preview has no file paths to give the agent.
        if (desktop) return;
        event.preventDefault();
        controller.setError(DROP_IN_DESKTOP);
      }}
    >
      <header
        className="cos-header flex cursor-grab items-center gap-1 border-b border-divider bg-content1 px-2 py-1.5 select-none active:cursor-grabbing"
        title="Drag to move"
        onPointerDown={drag.onPointerDown}
      >
        <LuGripVertical aria-hidden className="cos-grip size-4 shrink-0 text-default-400" />
        {appointedChief ? (
          <Link
            id="chief-appointed-brivet"
            size="sm"
            className="cos-title max-w-36 truncate font-semibold text-foreground"
            title="Open the appointed Chief of Staff’s Brivet detail page"
            aria-label={`Open ${title}'s Brivet detail page`}
            href="#"
            onPress={() => windowNavigator().openBrivets({ id: appointedChief.id, page: 'profile' })}
          >
            {title}
          </Link>
        ) : (
          <button
            type="button"
            disabled
            title="Default Chief of Staff"
            className="cos-title truncate text-sm font-semibold"
          >
            {title}
          </button>
        )}
        <Dropdown isOpen={menu === 'threads'} onOpenChange={(isOpen) => setMenu(isOpen ? 'threads' : undefined)}>
          <DropdownTrigger>
            <Button
              size="sm"
              variant="light"
              title="Switch chat"
              className="cos-thread-switcher min-w-0 flex-1 justify-start"
              endContent={<LuChevronDown aria-hidden className="size-3.5 shrink-0" />}
            >
              {shownRunning && <WorkingDot />}
              <span className="truncate">{shownThread?.title ?? 'New chat'}</span>
              {workingThreads > 0 && (
                <span
                  title="Agents working across threads"
                  className="rounded-full bg-success px-1.5 text-[10px] font-semibold text-success-foreground"
                >
                  {workingThreads}
                </span>
              )}
            </Button>
          </DropdownTrigger>
          <DropdownMenu
            aria-label="Chats"
            emptyContent="No chats yet"
            onAction={(key) => {
              if (key === 'older') setView('history');
              else {
                updatePanel({ activeThreadId: String(key) });
                setView('chat');
              }
            }}
            items={[
              ...recent.slice(0, 5).map((thread) => ({ key: thread.id, thread })),
              ...(recent.length > 5 ? [{ key: 'older', thread: undefined }] : []),
            ]}
          >
            {(item) => (
              <DropdownItem
                key={item.key}
                textValue={item.thread?.title ?? 'View older chats…'}
                endContent={
                  item.thread && <span className="text-xs text-default-400">{relativeTime(item.thread.updatedAt)}</span>
                }
              >
                {item.thread ? (
                  <span className="flex items-center gap-1.5">
                    {isRunning(item.thread, running) && <WorkingDot />}
                    {item.thread.title}
                  </span>
                ) : (
                  'View older chats…'
                )}
              </DropdownItem>
            )}
          </DropdownMenu>
        </Dropdown>
        <Dropdown isOpen={menu === 'session'} onOpenChange={(isOpen) => setMenu(isOpen ? 'session' : undefined)}>
          <DropdownTrigger>
            <Button isIconOnly size="sm" variant="light" aria-label="Session options">
              <LuEllipsis aria-hidden className="size-4" />
            </Button>
          </DropdownTrigger>
          <DropdownMenu
            aria-label="Session options"
            disabledKeys={sessionId ? [] : ['copy']}
            onAction={() => {
              if (sessionId) copyText(sessionId).catch(() => controller.setError(COPY_FAILED));
            }}
          >
            <DropdownItem key="copy" description={sessionId ?? 'Available after a new agent session starts'}>
              Copy Session ID
            </DropdownItem>
          </DropdownMenu>
        </Dropdown>
        <Button
          isIconOnly
          size="sm"
          variant={picker.mode !== 'off' ? 'flat' : 'light'}
          color={picker.mode !== 'off' ? 'primary' : 'default'}
          className="cos-picker-control"
          title={picker.mode !== 'off' ? 'Stop selecting (Esc)' : 'Select an element on the page'}
          aria-label={picker.mode !== 'off' ? 'Stop selecting (Esc)' : 'Select an element on the page'}
          onPress={() => (picker.mode !== 'off' ? picker.stop() : picker.start('reference'))}
        >
          <LuCrosshair aria-hidden className="size-4" />
        </Button>
        <Button
          isIconOnly
          size="sm"
          variant="light"
          title="New chat"
          aria-label="New chat"
          isDisabled={!shownThread && view === 'chat'}
          onPress={newChat}
        >
          <LuSquarePen aria-hidden className="size-4" />
        </Button>
        <Button
          isIconOnly
          size="sm"
          variant="light"
          title="Close"
          aria-label="Close"
          onPress={() => {
            picker.stop();
            focusLauncher.current = panel.current?.contains(document.activeElement) ?? false;
            updatePanel({ reopen: false });
          }}
        >
          <LuX aria-hidden className="size-4" />
        </Button>
      </header>

      {view === 'history' ? (
        <HistoryView
          threads={recent}
          running={running}
          onBack={() => setView('chat')}
          onOpen={(id) => {
            updatePanel({ activeThreadId: id });
            setView('chat');
          }}
        />
      ) : (
        <>
          {picker.mode !== 'off' && (
            <p
              id="chief-of-staff-picker-notice"
              className="cos-picker-notice border-b border-divider bg-primary-50 px-3 py-2 text-xs text-primary-700 dark:bg-primary-900/30 dark:text-primary-300"
            >
              {picker.mode === 'content'
                ? 'Click an element to attach it and its full text content. Press Esc to cancel.'
                : 'Hover anything in the app and click it to reference it. Press Esc to cancel.'}
            </p>
          )}
          <Transcript
            thread={shownThread}
            agent={agent}
            workspaceRoot={workspace?.projectDir}
            desktop={desktop}
            installed={installed}
            canRetry={controller.canRetry()}
            onDebug={(entry, name) => void debug(entry, name)}
            onRetry={(entry) => shownThread && controller.retry(shownThread.id, entry.id)}
          />
          {shownThread && (shownThread.queue?.length ?? 0) > 0 && (
            <ChiefQueue thread={shownThread} running={shownRunning} controller={controller} />
          )}
          <div className="flex flex-col gap-2 p-3 pt-2">
            {error && (
              <p role="alert" className="cos-error text-xs text-danger">
                {error}
              </p>
            )}
            <ChiefComposer
              ref={composer}
              agent={agent}
              onAgent={setAgent}
              installed={installed}
              intelligence={intelligence}
              onIntelligence={setIntelligence}
              modelName={model?.name}
              fullAccess={fullAccess}
              onFullAccess={setFullAccess}
              attachments={attachments}
              onRemoveAttachment={removeAttachment}
              draft={draft}
              onDraft={setDraft}
              picking={picker.mode}
              onPick={picker.start}
              running={shownRunning}
              dropHint={dropHint}
              onSend={onSend}
              onStop={onStop}
              referencesOf={referencesOf}
            />
          </div>
        </>
      )}
      {picker.highlight && (
        <div
          data-cos-exempt
          className="cos-highlight pointer-events-none fixed z-50 rounded border-2 border-primary bg-primary/10"
          style={{
            left: picker.highlight.box.left,
            top: picker.highlight.box.top,
            width: picker.highlight.box.width,
            height: picker.highlight.box.height,
          }}
        >
          <span className="absolute -top-5 left-0 max-w-80 truncate rounded bg-primary px-1 font-mono text-[10px] text-primary-foreground">
            {picker.highlight.selector}
          </span>
        </div>
      )}
    </div>
  );
}

// Still rather than pulsing: a pulse redraws the window every frame for as long as a run works.
function WorkingDot() {
  return <span title="Working" className="cos-working inline-block size-2 shrink-0 rounded-full bg-success" />;
}

interface TranscriptAreaProps {
  thread: Thread | undefined;
  agent: PanelAgent;
  workspaceRoot: string | undefined;
  desktop: boolean;
  installed: (agent: PanelAgent) => boolean;
  canRetry: boolean;
  onDebug: (entry: AgentEntry, agent: PanelAgent) => void;
  onRetry: (entry: AgentEntry) => void;
}

function Transcript({ thread, agent, workspaceRoot, desktop, ...rest }: TranscriptAreaProps) {
  const list = useRef<HTMLDivElement>(null);
  useFollowBottom(list, `${thread?.id}:${thread?.entries.length}`, thread?.entries);
  // Block layout inside a box whose size does not depend on its content: a
  // streamed line lays out the newest chunk, not the whole transcript and panel.
  return (
    <div ref={list} className="cos-transcript min-h-0 flex-1 overflow-y-auto px-3 py-3 [contain:strict]">
      {!thread || thread.entries.length === 0 ? (
        <div className="flex min-h-full">
          <div className="cos-empty m-auto max-w-80 text-center text-sm text-default-500">
            <p>
              Describe a change to this app. Use the pointer to attach the parts of the screen you mean, then{' '}
              {AGENT_LABELS[agent]} edits the source in place.
            </p>
            <p className="mt-2 font-mono text-xs text-default-400">
              {!desktop
                ? 'This is a browser preview: coding agents need the Brivet desktop app.'
                : workspaceRoot
                  ? `Edits ${shortenHome(workspaceRoot)}`
                  : 'Loading workspace…'}
            </p>
          </div>
        </div>
      ) : (
        <div className="space-y-3">
          <ChiefTranscript thread={thread} {...rest} />
        </div>
      )}
    </div>
  );
}

function HistoryView(props: {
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
