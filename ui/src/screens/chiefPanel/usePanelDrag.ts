import { type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import type { Point } from '../../areas/behaviour/chief/panelGeometry';

const NOT_A_HANDLE = 'button, a, input, textarea, select, [role="menu"], [role="menuitem"]';

/**
 * Moves the panel by its header. While the primary button stays pressed the
 * element follows the pointer directly; the position is stored once the drag ends.
 */
export function usePanelDrag(
  panel: RefObject<HTMLElement | null>,
  position: Point,
  onEnd: (position: Point) => void,
  clamp: (position: Point) => Point,
) {
  const onPointerDown = (event: ReactPointerEvent<HTMLElement>) => {
    if (event.button !== 0 || !panel.current) return;
    if ((event.target as Element).closest(NOT_A_HANDLE)) return;
    const element = panel.current;
    const handle = event.currentTarget;
    const offset = { x: event.clientX - position.x, y: event.clientY - position.y };
    let moved = position;
    handle.setPointerCapture(event.pointerId);
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', end);
      handle.removeEventListener('pointercancel', end);
      handle.removeEventListener('lostpointercapture', end);
      window.removeEventListener('blur', end);
      onEnd(moved);
    };
    const move = (pointer: PointerEvent) => {
      if ((pointer.buttons & 1) === 0) return end();
      moved = clamp({ x: pointer.clientX - offset.x, y: pointer.clientY - offset.y });
      element.style.left = `${moved.x}px`;
      element.style.top = `${moved.y}px`;
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', end);
    handle.addEventListener('pointercancel', end);
    handle.addEventListener('lostpointercapture', end);
    window.addEventListener('blur', end);
    event.preventDefault();
  };

  return { onPointerDown };
}
