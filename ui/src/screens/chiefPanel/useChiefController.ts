import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { PanelController, panelRunsAgents, type PanelPorts } from '../../areas/behaviour/chief/panelController';
import {
  PANEL_STATE_KEY,
  THREADS_KEY,
  loadThreads,
  runsLeftRunning,
  type PanelAgent,
} from '../../areas/behaviour/chief/panelThreads';
import { readStoredJson, tryWriteStoredJson, writeStoredJson } from '../../kit/storage';
import { invoke, listen } from '../../native';
import type { PanelState } from './panelView';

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

/**
 * The panel's controller over the stored threads, and its state: it follows
 * the runs' events and saves the threads when the page is hidden or left.
 * `installed` says whether an agent's command was found, the same function
 * until that changes.
 */
export function useChiefController() {
  const [controller] = useState(() => {
    const stored = readStoredJson<unknown>(THREADS_KEY, []);
    return new PanelController(loadThreads(stored), makePorts(), runsLeftRunning(stored));
  });
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);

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

  const codexInstalled = controller.isInstalled('codex');
  const claudeInstalled = controller.isInstalled('claude');
  const installed = useCallback(
    (name: PanelAgent) => (name === 'codex' ? codexInstalled : claudeInstalled),
    [codexInstalled, claudeInstalled],
  );

  return { controller, snapshot, installed };
}
