// The edits the behavior editor makes to one level of a tree: adding a node
// (with its connection), connecting, moving and removing, and entering and
// leaving linked trees. Every function returns a new tree or a sentence to
// show; none of them throws.
import {
  connectionProblem,
  type BehaviorConnection,
  type BehaviorNode,
  type BehaviorNodeKind,
  type BehaviorTree,
  type ConnectionSide,
  type LinkedBehavior,
} from '../../../areas/behaviour/workflow/behaviorTreeChecks';

export const MAX_LEVEL_NODES = 150;
export const TOO_MANY_NODES = 'Use at most 150 nodes per Brivet.';
export const NO_LINKED_TREE = 'This pointer has no linked behavior tree.';
const NEW_BEHAVIOR = 'New behavior';

export type Branch = 'yes' | 'no';

export interface AddOptions {
  parent?: string;
  /** The new node becomes the parent of `parent` instead of its child. */
  incoming?: boolean;
  branch?: Branch;
  side?: ConnectionSide;
  position?: { x: number; y: number };
}

export type Outcome = { tree: BehaviorTree; nodeId: string } | { problem: string };

export interface Placement {
  /** The canvas point under 55 % of the window's width and 45 % of its height, when the canvas knows it. */
  viewPoint?: { x: number; y: number };
  newId?: () => string;
}

const OPPOSITE: Record<ConnectionSide, ConnectionSide> = { left: 'right', right: 'left', top: 'bottom', bottom: 'top' };

function newNode(kind: BehaviorNodeKind, id: string, position: { x: number; y: number }, flowId: string): BehaviorNode {
  if (kind === 'pointer') return { id, kind, text: NEW_BEHAVIOR, targetFlowId: flowId, position };
  if (kind === 'tool') return { id, kind, text: '', tool: '', position };
  return { id, kind, text: '', position };
}

/** Adds a node of the kind, connected to `parent` as the options say. */
export function addNode(
  tree: BehaviorTree,
  kind: BehaviorNodeKind,
  options: AddOptions,
  place: Placement = {},
): Outcome {
  if (tree.nodes.length >= MAX_LEVEL_NODES) return { problem: TOO_MANY_NODES };
  const makeId = place.newId ?? (() => crypto.randomUUID());
  const parent = options.parent === undefined ? undefined : tree.nodes.find((node) => node.id === options.parent);
  const sameBranch = parent
    ? tree.edges.find((edge) => edge.source === parent.id && edge.branch === options.branch)
    : undefined;
  const outputSide = options.side ?? sameBranch?.sourceSide;
  if (parent && !options.incoming) {
    const probe = '\u0000new';
    const level = {
      nodes: [...tree.nodes, { id: probe, kind, text: '', position: { x: 0, y: 0 } }],
      edges: tree.edges,
    };
    const problem = connectionProblem(level, parent.id, probe, options.branch, outputSide);
    if (problem) return { problem };
  }
  const id = makeId();
  const flowId = makeId();
  const position =
    options.position ??
    (parent
      ? {
          x: parent.position.x + 340,
          y: parent.position.y + 200 * tree.edges.filter((edge) => edge.source === parent.id).length,
        }
      : (place.viewPoint ?? { x: 60, y: 210 * tree.nodes.length + 80 }));
  const node = newNode(kind, id, position, flowId);
  const edges = [...tree.edges];
  if (parent && !options.incoming) {
    const edge: BehaviorConnection = { id: `${parent.id}:${id}`, source: parent.id, target: id };
    if (options.branch) edge.branch = options.branch;
    if (outputSide) edge.sourceSide = outputSide;
    if (options.side) edge.targetSide = options.side === 'top' || options.side === 'bottom' ? 'top' : 'left';
    edges.push(edge);
  } else if (parent) {
    const targetSide = options.side ?? 'left';
    const edge: BehaviorConnection = {
      id: `${id}:${parent.id}`,
      source: id,
      target: parent.id,
      sourceSide: targetSide === 'right' ? 'right' : OPPOSITE[targetSide],
      targetSide,
    };
    if (kind === 'decision') edge.branch = 'yes';
    edges.push(edge);
  }
  const subflows =
    kind === 'pointer'
      ? [...(tree.subflows ?? []), { id: flowId, name: NEW_BEHAVIOR, nodes: [], edges: [] }]
      : tree.subflows;
  return { tree: withSubflows({ ...tree, nodes: [...tree.nodes, node], edges }, subflows), nodeId: id };
}

function withSubflows(tree: BehaviorTree, subflows: LinkedBehavior[] | undefined): BehaviorTree {
  const next: BehaviorTree = { version: 1, nodes: tree.nodes, edges: tree.edges };
  if (subflows !== undefined) next.subflows = subflows;
  return next;
}

/** The branch and side a handle id names: "yes:right", "out:bottom" or "in:left". */
export function parseHandle(handle: string | null | undefined): { branch?: Branch; side?: ConnectionSide } {
  const [branch, side] = (handle ?? '').split(':');
  const result: { branch?: Branch; side?: ConnectionSide } = {};
  if (branch === 'yes' || branch === 'no') result.branch = branch;
  if (side === 'left' || side === 'right' || side === 'top' || side === 'bottom') result.side = side;
  return result;
}

export interface Link {
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
}

/** The sentence refusing the link, if any, against the tree without the connection `excluded`. */
export function linkProblem(tree: BehaviorTree, link: Link, excluded?: string): string | undefined {
  const source = parseHandle(link.sourceHandle);
  const target = parseHandle(link.targetHandle);
  const edges = excluded === undefined ? tree.edges : tree.edges.filter((edge) => edge.id !== excluded);
  return connectionProblem(
    { nodes: tree.nodes, edges },
    link.source,
    link.target,
    source.branch,
    source.side,
    target.side,
  );
}

function connectionFor(link: Link, id: string): BehaviorConnection {
  const source = parseHandle(link.sourceHandle);
  const target = parseHandle(link.targetHandle);
  const edge: BehaviorConnection = { id, source: link.source, target: link.target };
  if (source.branch) edge.branch = source.branch;
  if (source.side) edge.sourceSide = source.side;
  if (target.side) edge.targetSide = target.side;
  return edge;
}

/** Adds a drawn connection, or says why it may not be drawn. */
export function connect(tree: BehaviorTree, link: Link): { tree: BehaviorTree } | { problem: string } {
  const problem = linkProblem(tree, link);
  if (problem) return { problem };
  const id = `${link.source}:${link.sourceHandle ?? ''}:${link.target}`;
  return { tree: { ...tree, edges: [...tree.edges, connectionFor(link, id)] } };
}

/** Moves an end of an existing connection. */
export function reconnect(
  tree: BehaviorTree,
  edgeId: string,
  link: Link,
): { tree: BehaviorTree } | { problem: string } {
  const problem = linkProblem(tree, link, edgeId);
  if (problem) return { problem };
  return {
    tree: { ...tree, edges: tree.edges.map((edge) => (edge.id === edgeId ? connectionFor(link, edge.id) : edge)) },
  };
}

/** Drops connections that lost an end and linked trees no remaining pointer names. */
export function pruned(tree: BehaviorTree): BehaviorTree {
  const ids = new Set(tree.nodes.map((node) => node.id));
  const edges = tree.edges.filter((edge) => ids.has(edge.source) && ids.has(edge.target));
  const named = new Set(tree.nodes.filter((node) => node.kind === 'pointer').map((node) => node.targetFlowId));
  const subflows = tree.subflows?.filter((flow) => named.has(flow.id));
  return withSubflows({ ...tree, edges: edges.length === tree.edges.length ? tree.edges : edges }, subflows);
}

export function removeElements(tree: BehaviorTree, nodeIds: ReadonlySet<string>, edgeIds: ReadonlySet<string>) {
  return pruned({
    ...tree,
    nodes: tree.nodes.filter((node) => !nodeIds.has(node.id)),
    edges: tree.edges.filter((edge) => !edgeIds.has(edge.id)),
  });
}

export function moveNodes(tree: BehaviorTree, moves: ReadonlyMap<string, { x: number; y: number }>): BehaviorTree {
  return {
    ...tree,
    nodes: tree.nodes.map((node) => (moves.has(node.id) ? { ...node, position: moves.get(node.id)! } : node)),
  };
}

/** Changes a node's text or tool name; a pointer's text also names its linked tree. */
export function editNode(tree: BehaviorTree, id: string, change: { text?: string; tool?: string }): BehaviorTree {
  const node = tree.nodes.find((candidate) => candidate.id === id);
  if (!node) return tree;
  const edited = { ...node, ...change };
  const nodes = tree.nodes.map((candidate) => (candidate.id === id ? edited : candidate));
  const subflows =
    node.kind === 'pointer' && change.text !== undefined
      ? tree.subflows?.map((flow) =>
          flow.id === node.targetFlowId ? { ...flow, name: linkedName(change.text ?? '') } : flow,
        )
      : tree.subflows;
  return withSubflows({ ...tree, nodes }, subflows);
}

function linkedName(text: string): string {
  return text.trim() === '' ? NEW_BEHAVIOR : text.trim();
}

/** The level a pointer opens: its linked tree as a tree of its own. */
export function linkedLevel(tree: BehaviorTree, pointerId: string): BehaviorTree | { problem: string } {
  const pointer = tree.nodes.find((node) => node.id === pointerId);
  const linked = tree.subflows?.find((flow) => flow.id === pointer?.targetFlowId);
  if (!pointer || !linked) return { problem: NO_LINKED_TREE };
  return withSubflows({ version: 1, nodes: linked.nodes, edges: linked.edges }, linked.subflows);
}

/** The parent tree with the pointer's linked tree replaced by the edited level (moved to the end). */
export function withLinkedLevel(parent: BehaviorTree, pointerId: string, level: BehaviorTree): BehaviorTree {
  const pointer = parent.nodes.find((node) => node.id === pointerId);
  const flows = parent.subflows ?? [];
  if (!pointer || !flows.some((flow) => flow.id === pointer.targetFlowId)) return parent;
  const replaced: LinkedBehavior = {
    id: pointer.targetFlowId!,
    name: linkedName(pointer.text),
    nodes: level.nodes,
    edges: level.edges,
  };
  if (level.subflows !== undefined) replaced.subflows = level.subflows;
  return { ...parent, subflows: [...flows.filter((flow) => flow.id !== pointer.targetFlowId), replaced] };
}
