import { useRef, useState } from 'react';
import { elementReference } from '../../areas/behaviour/chief/elementSelector';
import { clampPosition, defaultPosition, panelSize } from '../../areas/behaviour/chief/panelGeometry';
import { panelRunsAgents } from '../../areas/behaviour/chief/panelController';
import { panelTitle, threadsByRecency } from '../../areas/behaviour/chief/panelThreads';
import { usePersistedState } from '../../kit/usePersistedState';
import { ChiefComposer, type ComposerHandle } from './ChiefComposer';
import { ChiefHeader, type PanelMenu } from './ChiefHeader';
import { ChiefHistory } from './ChiefHistory';
import { ChiefLauncher } from './ChiefLauncher';
import { ChiefQueue } from './ChiefQueue';
import { debugInTerminal } from './debugInTerminal';
import { isRunning, latestSessionId } from './panelView';
import { PickerHighlight, PickerNotice } from './PickerOverlay';
import { TranscriptArea } from './TranscriptArea';
import { useChiefController } from './useChiefController';
import { useComposerSettings } from './useComposerSettings';
import { useElementPicker } from './useElementPicker';
import { useFileDrops } from './useFileDrops';
import { usePanelDrag } from './usePanelDrag';
import { usePanelRequests } from './usePanelRequests';
import { usePanelState, windowSize } from './usePanelState';
import { useStopOnEscape } from './useStopOnEscape';

export const DROP_IN_DESKTOP = 'Drop files in the desktop app so the agent can access their paths.';

/** The floating Chief of Staff panel and its launcher, on top of every view. */
export function ChiefPanel({ appointedChief }: { appointedChief?: { id: string; displayName: string } }) {
  const { controller, snapshot, installed } = useChiefController();
  const { threads, running, workspace, error } = snapshot;
  const desktop = panelRunsAgents();
  const { panelState, updatePanel, size } = usePanelState();
  const open = panelState.reopen;
  const [view, setView] = usePersistedState<'chat' | 'history'>('brivet-chief-view', 'chat');
  const settings = useComposerSettings();
  const [menu, setMenu] = useState<PanelMenu>();
  const composer = useRef<ComposerHandle>(null);
  const panel = useRef<HTMLDivElement>(null);
  // Closing the panel from inside it hands the focus to the launcher that
  // takes its place, not to the page.
  const focusLauncher = useRef(false);

  const shownThread = threads.find((thread) => thread.id === panelState.activeThreadId);
  const shownRunning = shownThread ? isRunning(shownThread, running) : false;
  const title = panelTitle(appointedChief);
  const dimensions = panelSize(size);
  const position = panelState.position ?? defaultPosition(size);

  const picker = useElementPicker((element, withContent) => {
    const reference = elementReference(element, withContent);
    settings.keep(reference);
    composer.current?.attach(reference);
  });
  const drag = usePanelDrag(
    panel,
    position,
    (next) => updatePanel({ position: next }),
    (next) => clampPosition(next, windowSize()),
  );
  const dropHint = useFileDrops(open && view === 'chat' && desktop, composer, controller, settings.attach);

  const showThread = (id: string | undefined) => {
    updatePanel({ activeThreadId: id });
    setView('chat');
  };
  const newChat = () => {
    showThread(undefined);
    window.setTimeout(() => composer.current?.focus(), 0);
  };

  const { stop, onSend, onStop } = usePanelRequests(controller, composer, settings, shownThread, (threadId) =>
    updatePanel({ activeThreadId: threadId }),
  );
  useStopOnEscape(open && view === 'chat' && shownRunning && picker.mode === 'off' && !menu, stop);

  const recent = threadsByRecency(threads);

  if (!open) {
    return (
      <ChiefLauncher
        title={title}
        working={threads.some((thread) => isRunning(thread, running))}
        focusRef={focusLauncher}
        onOpen={() => {
          updatePanel({ reopen: true, position: panelState.position ?? defaultPosition(windowSize()) });
          window.setTimeout(() => composer.current?.focus(), 0);
        }}
      />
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
      <ChiefHeader
        title={title}
        appointedChief={appointedChief}
        recent={recent}
        running={running}
        shownThread={shownThread}
        sessionId={latestSessionId(shownThread)}
        newChatShown={!shownThread && view === 'chat'}
        menu={menu}
        onMenu={setMenu}
        picking={picker.mode}
        onPicker={() => (picker.mode !== 'off' ? picker.stop() : picker.start('reference'))}
        onOpenThread={showThread}
        onOlderChats={() => setView('history')}
        onNewChat={newChat}
        onClose={() => {
          picker.stop();
          focusLauncher.current = panel.current?.contains(document.activeElement) ?? false;
          updatePanel({ reopen: false });
        }}
        onError={(text) => controller.setError(text)}
        onDragStart={drag.onPointerDown}
      />
      {view === 'history' ? (
        <ChiefHistory threads={recent} running={running} onBack={() => setView('chat')} onOpen={showThread} />
      ) : (
        <>
          {picker.mode !== 'off' && <PickerNotice mode={picker.mode} />}
          <TranscriptArea
            thread={shownThread}
            agent={settings.composer.agent}
            workspaceRoot={workspace?.projectDir}
            desktop={desktop}
            installed={installed}
            canRetry={controller.canRetry()}
            onDebug={(entry, name) => void debugInTerminal(controller, snapshot, desktop, entry, name)}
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
              {...settings.composer}
              installed={installed}
              picking={picker.mode}
              onPick={picker.start}
              running={shownRunning}
              dropHint={dropHint}
              onSend={onSend}
              onStop={onStop}
            />
          </div>
        </>
      )}
      {picker.highlight && <PickerHighlight highlight={picker.highlight} />}
    </div>
  );
}
