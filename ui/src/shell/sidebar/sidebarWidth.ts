// The sidebar's width: kept as the person left it, shown within what the
// window allows, changed by dragging the resizer or by keys on it.

export const RAIL_WIDTH = 72;
export const RESIZER_WIDTH = 6;
export const MIN_SIDEBAR_WIDTH = 240;
export const MAX_SIDEBAR_WIDTH = 600;
export const DEFAULT_SIDEBAR_WIDTH = 352;
/** The rail, the resizer and the narrowest main surface worth showing. */
const WINDOW_RESERVE = 398;
const KEY_STEP = 16;

/** A stored width that is not a finite number counts as never set. */
export function storedSidebarWidth(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : DEFAULT_SIDEBAR_WIDTH;
}

/** A new width limited to 240..600, and to what leaves the main surface its room (never below 240). */
export function limitSidebarWidth(width: number, innerWidth: number): number {
  const upper = Math.max(MIN_SIDEBAR_WIDTH, Math.min(MAX_SIDEBAR_WIDTH, innerWidth - WINDOW_RESERVE));
  return Math.round(Math.min(upper, Math.max(MIN_SIDEBAR_WIDTH, width)));
}

/** The width the grid shows for a stored width: the stored one squeezed into the window. */
export function shownSidebarWidth(width: number, innerWidth: number): number {
  return Math.max(MIN_SIDEBAR_WIDTH, Math.min(width, Math.max(MIN_SIDEBAR_WIDTH, innerWidth - WINDOW_RESERVE)));
}

/** The grid's columns: rail, sidebar, resizer, main surface. The window's width applies the limit live. */
export function shellGridColumns(width: number): string {
  return `${RAIL_WIDTH}px clamp(${MIN_SIDEBAR_WIDTH}px, ${width}px, max(${MIN_SIDEBAR_WIDTH}px, calc(100vw - ${WINDOW_RESERVE}px))) ${RESIZER_WIDTH}px minmax(0, 1fr)`;
}

/** The width a drag asks for: the pointer's distance from the sidebar's edge, less where the resizer was grabbed. */
export function widthFromPointer(clientX: number, gridLeft: number, grabOffset: number): number {
  return clientX - gridLeft - RAIL_WIDTH - grabOffset;
}

/** The width a key on the focused resizer asks for; nothing for other keys. */
export function widthForKey(key: string, width: number): number | undefined {
  switch (key) {
    case 'ArrowLeft':
      return width - KEY_STEP;
    case 'ArrowRight':
      return width + KEY_STEP;
    case 'Home':
      return MIN_SIDEBAR_WIDTH;
    case 'End':
      return MAX_SIDEBAR_WIDTH;
    default:
      return undefined;
  }
}
