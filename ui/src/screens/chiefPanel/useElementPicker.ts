import { useCallback, useEffect, useRef, useState } from 'react';
import { elementSelector } from '../../areas/behaviour/chief/elementSelector';

export type PickMode = 'off' | 'reference' | 'content';

export interface Highlight {
  box: { left: number; top: number; width: number; height: number };
  selector: string;
}

// The panel's overlay and launcher, its picker controls and its notice are never picked.
const EXEMPT = '[data-cos-exempt], .cos-picker-control, #chief-of-staff-picker-notice';

function pickable(target: EventTarget | null): Element | undefined {
  if (!(target instanceof Element)) return undefined;
  if (target.closest(EXEMPT)) return undefined;
  if (target === document.body || target === document.documentElement) return undefined;
  return target;
}

/**
 * Picking an element of the running interface: the element under the pointer
 * is outlined with its selector, a click attaches it, Escape cancels. The
 * page never sees the presses and clicks that pick.
 */
export function useElementPicker(onPicked: (element: Element, withContent: boolean) => void) {
  const [mode, setMode] = useState<PickMode>('off');
  const [highlight, setHighlight] = useState<Highlight>();
  const picked = useRef(onPicked);
  useEffect(() => {
    picked.current = onPicked;
  });

  const stop = useCallback(() => {
    setMode('off');
    setHighlight(undefined);
  }, []);

  useEffect(() => {
    if (mode === 'off') return;
    const root = document.documentElement;
    root.classList.add('cos-picking');
    let frame = 0;
    let pointer: { x: number; y: number } | undefined;
    const follow = () => {
      frame = 0;
      if (!pointer) return;
      const element = pickable(document.elementFromPoint(pointer.x, pointer.y));
      if (!element) return setHighlight(undefined);
      const box = element.getBoundingClientRect();
      setHighlight({
        box: { left: box.left, top: box.top, width: box.width, height: box.height },
        selector: elementSelector(element),
      });
    };
    const onMove = (event: PointerEvent) => {
      pointer = { x: event.clientX, y: event.clientY };
      if (!frame) frame = requestAnimationFrame(follow);
    };
    const swallow = (event: Event) => {
      if (!pickable(event.target)) return;
      event.preventDefault();
      event.stopPropagation();
    };
    const onClick = (event: MouseEvent) => {
      const element = pickable(event.target);
      if (!element) return;
      event.preventDefault();
      event.stopPropagation();
      stop();
      picked.current(element, mode === 'content');
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      stop();
    };
    const pressEvents = ['pointerdown', 'pointerup', 'mousedown', 'mouseup'] as const;
    window.addEventListener('pointermove', onMove, true);
    for (const name of pressEvents) window.addEventListener(name, swallow, true);
    window.addEventListener('click', onClick, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      root.classList.remove('cos-picking');
      if (frame) cancelAnimationFrame(frame);
      window.removeEventListener('pointermove', onMove, true);
      for (const name of pressEvents) window.removeEventListener(name, swallow, true);
      window.removeEventListener('click', onClick, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [mode, stop]);

  return { mode, highlight, start: setMode as (mode: 'reference' | 'content') => void, stop };
}
