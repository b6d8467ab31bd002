import { useCallback, useEffect, useState } from 'react';
import { clampPosition } from '../../areas/behaviour/chief/panelGeometry';
import { PANEL_STATE_KEY } from '../../areas/behaviour/chief/panelThreads';
import { readStoredJson, writeStoredJson } from '../../kit/storage';
import { readPanelState, type PanelState } from './panelView';

export function windowSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

/**
 * The panel's state kept across reloads (its place, its shown thread, whether
 * it is open) and the window's size, with the panel kept inside the window as
 * it resizes.
 */
export function usePanelState() {
  const [panelState, setPanelState] = useState<PanelState>(() =>
    readPanelState(readStoredJson<Partial<PanelState>>(PANEL_STATE_KEY, {}), windowSize()),
  );
  const updatePanel = useCallback((patch: Partial<PanelState>) => {
    setPanelState((previous) => {
      const next = { ...previous, ...patch };
      writeStoredJson(PANEL_STATE_KEY, next);
      return next;
    });
  }, []);
  const [size, setSize] = useState(windowSize);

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

  return { panelState, updatePanel, size };
}
