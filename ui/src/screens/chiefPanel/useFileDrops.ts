import { useEffect, useState, type RefObject } from 'react';
import type { PanelController } from '../../areas/behaviour/chief/panelController';
import { listen } from '../../native';
import type { ComposerHandle } from './ChiefComposer';
import { insideBox } from './panelView';

export const DROPS_UNAVAILABLE = 'Could not enable file drops. Try reopening this view.';

/**
 * Files dragged onto the window from the desktop, hit-tested against the
 * composer: a drop over it attaches their paths. Whether a drag is over the
 * composer now, for its hint.
 */
export function useFileDrops(
  active: boolean,
  composer: RefObject<ComposerHandle | null>,
  controller: PanelController,
  attach: (paths: string[]) => void,
): boolean {
  const [dropHint, setDropHint] = useState(false);
  useEffect(() => {
    if (!active) return;
    const overComposer = (point: { x: number; y: number }) => {
      const box = composer.current?.element()?.closest('.cos-composer')?.getBoundingClientRect();
      return box !== undefined && insideBox(point, box);
    };
    try {
      return listen('brivet://drag-drop', (drop) => {
        if (drop.type === 'leave') return setDropHint(false);
        const over = overComposer(drop.position);
        if (drop.type !== 'drop') return setDropHint(over);
        setDropHint(false);
        if (!over) return;
        attach(drop.paths);
        composer.current?.focus();
      });
    } catch {
      controller.setError(DROPS_UNAVAILABLE);
      return undefined;
    }
  }, [active, composer, controller, attach]);
  return dropHint;
}
