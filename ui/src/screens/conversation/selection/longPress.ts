// Which pointer presses on a message may start selection by holding.

export const LONG_PRESS_MS = 500;
export const LONG_PRESS_TOLERANCE_PX = 10;

const INTERACTIVE =
  'button, a, input, textarea, select, [role="button"], [contenteditable=""], [contenteditable="true"]';

export function startsLongPress(event: { button: number; target: EventTarget | null }): boolean {
  if (event.button !== 0) return false;
  const target = event.target;
  if (!(target instanceof Element)) return true;
  return target.closest(INTERACTIVE) === null;
}

export function movedTooFar(start: { x: number; y: number }, now: { x: number; y: number }): boolean {
  return Math.hypot(now.x - start.x, now.y - start.y) > LONG_PRESS_TOLERANCE_PX;
}
