// Where the canvas puts what it opens and how it moves its view: the node
// menu's place in the pane and the new card's place on the canvas, and the
// view that brings a new card, and the card it came from, into sight.
import { getViewportForBounds, type Viewport } from '@xyflow/react';
import type {
  BehaviorNode,
  BehaviorNodeKind,
  ConnectionSide,
} from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import { READABLE_ZOOM } from './flowElements';
import type { Branch, Link } from './treeEdits';

export interface Point {
  x: number;
  y: number;
}

export interface Box extends Point {
  width: number;
  height: number;
}

/** The node menu: what it adds and where, and where in the pane it shows. */
export interface Menu {
  parent: string;
  incoming: boolean;
  branch: Branch | undefined;
  side: ConnectionSide;
  /** Its place in the pane, in screen pixels from the pane's top left. */
  at: Point;
  /** Where the card it adds goes on the canvas. */
  position: Point;
}

/** The menu's size as far as it must stay inside the pane. */
const MENU_ROOM = { width: 220, height: 240 };
/** The least gap kept between the menu, or a card brought into sight, and the pane's edges. */
const EDGE_GAP = 8;

/** A screen point as a place in the pane, moved in so that the menu shown there stays inside it. */
export function menuPoint(screen: Point, pane: { left: number; top: number; width: number; height: number }): Point {
  return {
    x: Math.min(Math.max(screen.x - pane.left, EDGE_GAP), pane.width - MENU_ROOM.width),
    y: Math.min(Math.max(screen.y - pane.top, EDGE_GAP), pane.height - MENU_ROOM.height),
  };
}

/** Where a card added from a card's port goes: beside the card, on that port's side. */
export function menuPlacement(node: Point, side: ConnectionSide): Point {
  if (side === 'left') return { x: node.x - 340, y: node.y };
  if (side === 'right') return { x: node.x + 340, y: node.y };
  if (side === 'top') return { x: node.x, y: node.y - 260 };
  return { x: node.x, y: node.y + 260 };
}

/**
 * The parent a toolbar button adds under: a scenario always stands alone,
 * anything else goes under the selected card when that is a scenario.
 */
export function toolbarParent(kind: BehaviorNodeKind, selected: BehaviorNode | undefined): string | undefined {
  return kind !== 'scenario' && selected?.kind === 'scenario' ? selected.id : undefined;
}

/**
 * The connection a line dropped on a card would make: from where the drag
 * began to that card, or, for a drag that began at an input, the other way.
 */
export function droppedLink(
  from: { node: string; handle?: string | null },
  over: { node: string; handle?: string | null },
  incoming: boolean,
): Link {
  return incoming
    ? { source: over.node, sourceHandle: over.handle, target: from.node, targetHandle: from.handle }
    : { source: from.node, sourceHandle: from.handle, target: over.node, targetHandle: over.handle };
}

/** How the view moves to bring cards into sight. */
export type Framing =
  { kind: 'stay' } | { kind: 'fit'; viewport: Viewport } | { kind: 'centre'; x: number; y: number; zoom: number };

/**
 * How the view brings a new card, and the card it came from, inside the
 * pane: it stays when both are in sight, pans (zooming out when they do not
 * fit at this zoom, but never below a readable zoom) when they fit so, and
 * otherwise centres the new card alone.
 */
export function framing(
  added: Box,
  from: Box | undefined,
  viewport: Viewport,
  pane: { width: number; height: number },
): Framing {
  const inSight = (card: Box) => {
    const left = card.x * viewport.zoom + viewport.x;
    const top = card.y * viewport.zoom + viewport.y;
    return (
      left >= EDGE_GAP &&
      top >= EDGE_GAP &&
      left + card.width * viewport.zoom <= pane.width - EDGE_GAP &&
      top + card.height * viewport.zoom <= pane.height - EDGE_GAP
    );
  };
  const cards = from ? [added, from] : [added];
  if (cards.every(inSight)) return { kind: 'stay' };
  const left = Math.min(...cards.map((card) => card.x));
  const top = Math.min(...cards.map((card) => card.y));
  const bounds = {
    x: left,
    y: top,
    width: Math.max(...cards.map((card) => card.x + card.width)) - left,
    height: Math.max(...cards.map((card) => card.y + card.height)) - top,
  };
  const floor = Math.min(READABLE_ZOOM, viewport.zoom);
  const fitted = getViewportForBounds(bounds, pane.width, pane.height, floor, viewport.zoom, 0.1);
  if (bounds.width * fitted.zoom <= pane.width && bounds.height * fitted.zoom <= pane.height)
    return { kind: 'fit', viewport: fitted };
  return { kind: 'centre', x: added.x + added.width / 2, y: added.y + added.height / 2, zoom: fitted.zoom };
}
