import { useEffect, useState } from 'react';
import {
  applyColourMode,
  onSystemPreferenceChange,
  readColourMode,
  systemPrefersDark,
  writeColourMode,
  type ColourMode,
} from './colourMode';

/**
 * The window's colour mode: applied to the document, remembered, and while
 * it is "system" following the desktop's preference as it changes.
 */
export function useColourMode(): [ColourMode, (mode: ColourMode) => void] {
  const [mode, setMode] = useState<ColourMode>(readColourMode);

  useEffect(() => {
    const root = document.documentElement;
    applyColourMode(root, mode, systemPrefersDark());
    writeColourMode(mode);
    if (mode !== 'system') return undefined;
    return onSystemPreferenceChange((prefersDark) => applyColourMode(root, mode, prefersDark));
  }, [mode]);

  return [mode, setMode];
}
