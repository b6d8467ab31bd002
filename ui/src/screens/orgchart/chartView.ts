// Where the chart's view goes: the whole chart fitted, but never smaller than
// a card's title can be read at, and a moved card kept in sight.
import { getViewportForBounds, type Viewport } from '@xyflow/react';
import type { ChartLayout, Rect } from '../../areas/data/workspace/orgchart/layout';

export const FIT_PADDING = 0.24;
export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 1;
/** A card's title (14 px) is drawn at 11 px or more from here on. */
export const READABLE_ZOOM = 0.8;
/** Room above a chart that is taller than the view, so its top card is not cut. */
const TOP_MARGIN = 24;

export interface PaneSize {
  width: number;
  height: number;
}

/** The rectangle around every card and frame of the layout, or nothing for an empty chart. */
export function chartBounds(layout: ChartLayout): Rect | undefined {
  const rects = [...layout.members.map((member) => member.bounds), ...layout.groups.map((group) => group.bounds)];
  if (rects.length === 0) return undefined;
  const left = Math.min(...rects.map((rect) => rect.x));
  const top = Math.min(...rects.map((rect) => rect.y));
  const right = Math.max(...rects.map((rect) => rect.x + rect.width));
  const bottom = Math.max(...rects.map((rect) => rect.y + rect.height));
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * The whole chart in view when it can be read that way; otherwise the chart at
 * the smallest readable zoom, centred across and starting from its top (the
 * owner and the levels under them), for the person to pan down from.
 */
export function readableFit(bounds: Rect, pane: PaneSize): Viewport {
  const fitted = getViewportForBounds(bounds, pane.width, pane.height, MIN_ZOOM, MAX_ZOOM, FIT_PADDING);
  if (fitted.zoom >= READABLE_ZOOM) return fitted;
  const zoom = READABLE_ZOOM;
  const centred = getViewportForBounds(bounds, pane.width, pane.height, zoom, zoom, FIT_PADDING);
  if (bounds.height * zoom + 2 * TOP_MARGIN <= pane.height) return centred;
  return { ...centred, y: TOP_MARGIN - bounds.y * zoom };
}

/** Whether the rectangle of the chart lies wholly in the pane under the viewport. */
export function showsRect(view: Viewport, pane: PaneSize, rect: Rect): boolean {
  const left = rect.x * view.zoom + view.x;
  const top = rect.y * view.zoom + view.y;
  return (
    left >= 0 && top >= 0 && left + rect.width * view.zoom <= pane.width && top + rect.height * view.zoom <= pane.height
  );
}

/**
 * Where the view goes after a card or frame moved to `moved`: nowhere while
 * it is in sight; else the readable fit when that shows it, else centred on
 * it at the zoom the person had.
 */
export function viewAfterMove(view: Viewport, pane: PaneSize, moved: Rect, bounds: Rect): Viewport | undefined {
  if (showsRect(view, pane, moved)) return undefined;
  const fit = readableFit(bounds, pane);
  if (showsRect(fit, pane, moved)) return fit;
  return {
    zoom: view.zoom,
    x: pane.width / 2 - (moved.x + moved.width / 2) * view.zoom,
    y: pane.height / 2 - (moved.y + moved.height / 2) * view.zoom,
  };
}
