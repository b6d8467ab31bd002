// Where the floating Chief of Staff panel sits in the window, in CSS pixels.

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

const MARGIN = 22;
const INSET = 8;

export function panelSize(window: Size): Size {
  return { width: Math.min(440, window.width - 2 * MARGIN), height: Math.min(720, window.height - 2 * MARGIN) };
}

/** Keeps the panel at least 8 pixels inside the window. */
export function clampPosition(position: Point, window: Size): Point {
  const size = panelSize(window);
  return {
    x: Math.min(Math.max(INSET, position.x), Math.max(INSET, window.width - size.width - INSET)),
    y: Math.min(Math.max(INSET, position.y), Math.max(INSET, window.height - size.height - INSET)),
  };
}

/** The bottom-right corner, 22 pixels from the window's edges. */
export function defaultPosition(window: Size): Point {
  const size = panelSize(window);
  return clampPosition({ x: window.width - size.width - MARGIN, y: window.height - size.height - MARGIN }, window);
}
