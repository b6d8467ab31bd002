// A level of a behavior tree as the canvas draws it: one card per node with
// the ports it offers, and one stepped, labelled line per connection.
import { MarkerType, Position, getViewportForBounds, type Edge, type Node, type Viewport } from '@xyflow/react';
import type {
  BehaviorConnection,
  BehaviorNode,
  BehaviorNodeKind,
  BehaviorTree,
  ConnectionSide,
} from '../../../areas/behaviour/workflow/behaviorTreeChecks';

export interface Port {
  /** The handle id: branch + ":" + side for outputs, "in:" + side for inputs. */
  id: string;
  side: ConnectionSide;
  branch: 'in' | 'out' | 'yes' | 'no';
  /** An output port whose branch has no connection yet offers to add one. */
  open: boolean;
}

export interface CardData extends Record<string, unknown> {
  node: BehaviorNode;
  editing: boolean;
  inputs: Port[];
  outputs: Port[];
}

export type CardNode = Node<CardData, 'card'>;

export const KIND_LABELS: Record<BehaviorNodeKind, string> = {
  scenario: 'Scenario',
  decision: 'Decision',
  response: 'What to say',
  tool: 'Call a tool',
  pointer: 'Linked behavior',
};

function inputSides(kind: BehaviorNodeKind): ConnectionSide[] {
  return kind === 'response' || kind === 'pointer' ? ['left', 'top', 'right'] : ['left', 'top'];
}

function branchesOf(kind: BehaviorNodeKind): ('out' | 'yes' | 'no')[] {
  if (kind === 'scenario') return ['out'];
  if (kind === 'decision') return ['yes', 'no'];
  return [];
}

function defaultSides(branch: 'out' | 'yes' | 'no'): ConnectionSide[] {
  return branch === 'no' ? ['left', 'top'] : ['right', 'bottom'];
}

function defaultOutputSide(branch: string | undefined): ConnectionSide {
  return branch === 'no' ? 'left' : 'right';
}

/** A card's width (its fixed w-64) and the height of a card with one line of text. */
export const CARD_SIZE = { width: 256, height: 76 };

/** A port's diameter (its size-3). */
const PORT_SIZE = 12;

/** Where along its side a port sits: an input and an output on one side sit apart, so both stay reachable. */
export function portOffset(port: Pick<Port, 'branch'>): number {
  return port.branch === 'in' ? 0.3 : port.branch === 'no' ? 0.7 : 0.5;
}

export const HANDLE_POSITIONS: Record<ConnectionSide, Position> = {
  left: Position.Left,
  right: Position.Right,
  top: Position.Top,
  bottom: Position.Bottom,
};

/**
 * The ports where a card of the given size draws them, so the lines are drawn
 * with the cards on the first paint instead of after the canvas has measured
 * every card; the measured ports replace these once the card is measured.
 */
export function portsAt(
  ports: readonly Port[],
  size: { width: number; height: number },
): NonNullable<CardNode['handles']> {
  return ports.map((port) => {
    const along = portOffset(port);
    const centre =
      port.side === 'left'
        ? { x: 0, y: size.height * along }
        : port.side === 'right'
          ? { x: size.width, y: size.height * along }
          : port.side === 'top'
            ? { x: size.width * along, y: 0 }
            : { x: size.width * along, y: size.height };
    return {
      id: port.id,
      type: port.branch === 'in' ? 'target' : 'source',
      position: HANDLE_POSITIONS[port.side],
      x: centre.x - PORT_SIZE / 2,
      y: centre.y - PORT_SIZE / 2,
      width: PORT_SIZE,
      height: PORT_SIZE,
    };
  });
}

const portsKey = (ports: readonly Port[]) => ports.map((port) => `${port.id}${port.open ? '+' : ''}`).join(' ');

// A connection that did not change keeps its drawn line, so the canvas redraws
// only what an edit touched.
const drawnEdges = new WeakMap<BehaviorConnection, Edge>();

function drawnEdge(edge: BehaviorConnection): Edge {
  const known = drawnEdges.get(edge);
  if (known) return known;
  const drawn: Edge = {
    id: edge.id,
    source: edge.source,
    target: edge.target,
    sourceHandle: `${edge.branch ?? 'out'}:${edge.sourceSide ?? defaultOutputSide(edge.branch)}`,
    targetHandle: `in:${edge.targetSide ?? 'left'}`,
    type: 'smoothstep',
    markerEnd: { type: MarkerType.ArrowClosed },
    reconnectable: true,
    ...(edge.branch ? { label: edge.branch === 'yes' ? 'Yes' : 'No' } : {}),
  };
  drawnEdges.set(edge, drawn);
  return drawn;
}

/**
 * The size a card not yet drawn is taken to have. The canvas draws only the
 * cards in view, so a card outside it is never measured: with this size the
 * whole tree can still be framed and its lines drawn from the first frame.
 */
const ASSUMED_SIZE: Readonly<{ width: number; height: number }> = Object.freeze({ ...CARD_SIZE });

/** Once the canvas has measured a card, its measured ports replace the ones placed from a card's size. */
export function measuredPorts(nodes: CardNode[]): CardNode[] {
  return nodes.map((node) => {
    if (!node.handles || !node.measured?.width || node.measured === ASSUMED_SIZE) return node;
    const { handles: _placed, ...measured } = node;
    return measured;
  });
}

/**
 * The canvas's cards and lines for a level. `previous` (the cards the canvas
 * shows now) lets an unchanged card keep its object, and a changed card whose
 * ports stayed keep its measured size: the canvas then neither redraws nor
 * measures again the cards an edit did not touch.
 */
export function flowElements(
  tree: BehaviorTree,
  selected: string | undefined,
  editing: string | undefined,
  previous: readonly CardNode[] = [],
): { nodes: CardNode[]; edges: Edge[] } {
  const shown = new Map(previous.map((card) => [card.id, card]));
  const incomingSide = new Map<string, ConnectionSide>();
  const outgoing = new Map<string, Map<string, ConnectionSide>>();
  for (const edge of tree.edges) {
    if (!incomingSide.has(edge.target)) incomingSide.set(edge.target, edge.targetSide ?? 'left');
    const branch = edge.branch ?? 'out';
    const sides = outgoing.get(edge.source) ?? new Map<string, ConnectionSide>();
    if (!sides.has(branch)) sides.set(branch, edge.sourceSide ?? defaultOutputSide(edge.branch));
    outgoing.set(edge.source, sides);
  }
  const nodes = tree.nodes.map((node): CardNode => {
    const fixedInput = incomingSide.get(node.id);
    const inputs = inputSides(node.kind)
      .filter((side) => fixedInput === undefined || side === fixedInput)
      .map((side): Port => ({ id: `in:${side}`, side, branch: 'in', open: true }));
    const used = outgoing.get(node.id);
    const outputs = branchesOf(node.kind).flatMap((branch) => {
      const fixed = used?.get(branch);
      return defaultSides(branch)
        .filter((side) => fixed === undefined || side === fixed)
        .map((side): Port => ({ id: `${branch}:${side}`, side, branch, open: fixed === undefined }));
    });
    const isSelected = node.id === selected;
    const isEditing = node.id === editing;
    const before = shown.get(node.id);
    const samePorts =
      before !== undefined &&
      portsKey(before.data.inputs) === portsKey(inputs) &&
      portsKey(before.data.outputs) === portsKey(outputs);
    if (
      samePorts &&
      before.data.node === node &&
      before.selected === isSelected &&
      before.data.editing === isEditing &&
      before.position === node.position
    ) {
      return before;
    }
    return {
      id: node.id,
      type: 'card',
      position: node.position,
      selected: isSelected,
      data: { node, editing: isEditing, inputs, outputs },
      // A size to draw and frame the card with before the canvas has measured it.
      initialWidth: CARD_SIZE.width,
      initialHeight: CARD_SIZE.height,
      // A card the canvas has not drawn yet starts with its ports where a card of
      // its size has them, so its lines are drawn at once. A drawn card whose ports
      // moved is measured again; a new text or size is caught by the canvas's observer.
      ...(samePorts && before.measured
        ? { measured: before.measured }
        : before === undefined
          ? { handles: portsAt([...inputs, ...outputs], CARD_SIZE), measured: ASSUMED_SIZE }
          : {}),
    };
  });
  return { nodes, edges: tree.edges.map(drawnEdge) };
}

/**
 * The farthest a fit zooms out: a card's text stays over 8 pixels high, and
 * three cards in a row still fit a canvas 560 pixels wide. A level too large
 * for the pane at this zoom is framed around its middle; the person may still
 * zoom out further by hand.
 */
export const READABLE_ZOOM = 0.6;

/** How a level is framed when it opens: whole when it can be read so, with room around it, never enlarged. */
export const OPENING_FIT = { padding: 0.25, minZoom: READABLE_ZOOM, maxZoom: 1 };

/**
 * The view that frames a level's cards in a pane of the given size, reckoned
 * from the cards' places and a card's size before anything is drawn: the canvas
 * opens on it at once instead of drawing the cards at another view first.
 */
export function openingViewport(tree: BehaviorTree, pane: { width: number; height: number }): Viewport {
  if (tree.nodes.length === 0 || pane.width <= 0 || pane.height <= 0) return { x: 0, y: 0, zoom: 1 };
  const xs = tree.nodes.map((node) => node.position.x);
  const ys = tree.nodes.map((node) => node.position.y);
  const left = Math.min(...xs);
  const top = Math.min(...ys);
  const bounds = {
    x: left,
    y: top,
    width: Math.max(...xs) + CARD_SIZE.width - left,
    height: Math.max(...ys) + CARD_SIZE.height - top,
  };
  const { padding, minZoom, maxZoom } = OPENING_FIT;
  return getViewportForBounds(bounds, pane.width, pane.height, minZoom, maxZoom, padding);
}
