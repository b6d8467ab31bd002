// Applying a model's patch to a behavior tree. The patch comes from model
// output, so every operation is checked strictly, a conflict is refused
// rather than merged, and one failure discards the whole patch: the caller
// gets either the complete patched tree, checked as a whole, or an error.
import { extractActionJson } from '../../data/conversations/actionJson';
import { isPlainObject } from '../../data/journal/records';
import {
  behaviorTreeProblems,
  flattenWorkflowNodes,
  type BehaviorConnection,
  type BehaviorNode,
  type BehaviorTree,
  type LinkedBehavior,
} from './behaviorTreeChecks';

type Loose = Record<string, unknown>;

export const MAX_PATCH_OPERATIONS = 450;
const MAX_REASON_LENGTH = 2_000;
const MAX_ID_LENGTH = 256;
const NODE_KINDS: readonly unknown[] = ['scenario', 'decision', 'response', 'tool', 'pointer'];
const SIDES: readonly unknown[] = ['left', 'right', 'top', 'bottom'];
const NODE_KEYS = ['id', 'kind', 'text', 'tool', 'targetFlowId', 'position'];
const CONNECTION_KEYS = ['id', 'source', 'target', 'branch', 'sourceSide', 'targetSide'];
const CHANGE_KEYS = ['kind', 'text', 'tool'];

const INVALID_RESPONSE = 'Invalid behavior-tree reconciliation response.';
const INVALID_NODE = 'Invalid behavior-tree node.';
const INVALID_CONNECTION = 'Invalid behavior-tree connection.';

function hasOnlyKeys(value: Loose, allowed: readonly string[]): boolean {
  return Object.keys(value).every((key) => allowed.includes(key));
}

function isId(value: unknown): value is string {
  return typeof value === 'string' && value !== '' && value.length <= MAX_ID_LENGTH;
}

function optionalString(value: unknown): boolean {
  return value === undefined || typeof value === 'string';
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** The node in its stored key order, or nothing when it breaks the node rule. */
function checkedNode(value: unknown): BehaviorNode | undefined {
  if (!isPlainObject(value) || !hasOnlyKeys(value, NODE_KEYS)) return undefined;
  const { id, kind, text, tool, targetFlowId, position } = value;
  if (!isId(id) || !NODE_KINDS.includes(kind) || typeof text !== 'string') return undefined;
  if (!optionalString(tool) || !optionalString(targetFlowId)) return undefined;
  if (!isPlainObject(position) || !hasOnlyKeys(position, ['x', 'y'])) return undefined;
  if (!finite(position.x) || !finite(position.y)) return undefined;
  return {
    id,
    kind: kind as BehaviorNode['kind'],
    text,
    ...(tool !== undefined ? { tool: tool as string } : {}),
    ...(targetFlowId !== undefined ? { targetFlowId: targetFlowId as string } : {}),
    position: { x: position.x, y: position.y },
  };
}

/** The connection in its stored key order, or nothing when it breaks the connection rule. */
function checkedConnection(value: unknown): BehaviorConnection | undefined {
  if (!isPlainObject(value) || !hasOnlyKeys(value, CONNECTION_KEYS)) return undefined;
  const { id, source, target, branch, sourceSide, targetSide } = value;
  if (!isId(id) || !isId(source) || !isId(target)) return undefined;
  if (branch !== undefined && branch !== 'yes' && branch !== 'no') return undefined;
  if (
    (sourceSide !== undefined && !SIDES.includes(sourceSide)) ||
    (targetSide !== undefined && !SIDES.includes(targetSide))
  ) {
    return undefined;
  }
  return {
    id,
    source,
    target,
    ...(branch !== undefined ? { branch } : {}),
    ...(sourceSide !== undefined ? { sourceSide: sourceSide as BehaviorConnection['sourceSide'] } : {}),
    ...(targetSide !== undefined ? { targetSide: targetSide as BehaviorConnection['targetSide'] } : {}),
  };
}

function reduced(value: unknown, keys: readonly string[]): unknown {
  if (!isPlainObject(value)) return value;
  return Object.fromEntries(Object.entries(value).filter(([key]) => keys.includes(key)));
}

/** The tree the operations work on: its own node and connection lists, its linked trees shared. */
interface Draft {
  nodes: Loose[];
  edges: Loose[];
  subflows: unknown;
}

function draftOf(tree: unknown): Draft {
  const source: Loose = isPlainObject(tree) ? tree : {};
  const nodes = Array.isArray(source.nodes) ? source.nodes : [];
  const edges = Array.isArray(source.edges) ? source.edges : [];
  return {
    nodes: nodes.map((node) => {
      if (!isPlainObject(node)) return {};
      return isPlainObject(node.position) ? { ...node, position: { ...node.position } } : { ...node };
    }),
    edges: edges.map((edge) => (isPlainObject(edge) ? { ...edge } : {})),
    subflows: source.subflows,
  };
}

function updateNode(draft: Draft, operation: Loose): void {
  const { changes } = operation;
  if (
    !hasOnlyKeys(operation, ['op', 'id', 'changes', 'reason']) ||
    !isPlainObject(changes) ||
    Object.keys(changes).length === 0 ||
    !hasOnlyKeys(changes, CHANGE_KEYS)
  ) {
    throw new Error('Invalid behavior-tree node update.');
  }
  const index = draft.nodes.findIndex((node) => node.id === operation.id);
  if (index === -1) throw new Error('The behavior-tree update refers to an unknown node.');
  const merged: Loose = { ...draft.nodes[index]! };
  if (Object.hasOwn(changes, 'kind')) merged.kind = changes.kind;
  if (Object.hasOwn(changes, 'text')) merged.text = changes.text;
  if (Object.hasOwn(changes, 'tool')) merged.tool = changes.tool;
  if (merged.tool === null || (Object.hasOwn(changes, 'kind') && changes.kind !== 'tool')) delete merged.tool;
  const node = checkedNode(reduced(merged, NODE_KEYS));
  if (!node) throw new Error(INVALID_NODE);
  draft.nodes[index] = node as unknown as Loose;
}

function addNode(draft: Draft, operation: Loose): void {
  if (!hasOnlyKeys(operation, ['op', 'node', 'reason'])) throw new Error('Invalid behavior-tree node addition.');
  const node = checkedNode(operation.node);
  if (!node) throw new Error(INVALID_NODE);
  const linkedNodes = flattenWorkflowNodes({ nodes: [], subflows: draft.subflows });
  if ([...draft.nodes, ...linkedNodes].some((existing) => existing.id === node.id)) {
    throw new Error('Behavior-tree node ID already exists.');
  }
  draft.nodes.push(node as unknown as Loose);
}

function removeNode(draft: Draft, operation: Loose): void {
  const index = draft.nodes.findIndex((node) => node.id === operation.id);
  if (!hasOnlyKeys(operation, ['op', 'id', 'reason']) || index === -1) {
    throw new Error('Unknown behavior-tree node removal.');
  }
  draft.nodes.splice(index, 1);
  draft.edges = draft.edges.filter((edge) => edge.source !== operation.id && edge.target !== operation.id);
}

function addEdge(draft: Draft, operation: Loose): void {
  if (!hasOnlyKeys(operation, ['op', 'edge', 'reason'])) throw new Error('Invalid behavior-tree connection addition.');
  const edge = checkedConnection(operation.edge);
  if (!edge) throw new Error(INVALID_CONNECTION);
  if (draft.edges.some((existing) => existing.id === edge.id)) {
    throw new Error('Behavior-tree connection ID already exists.');
  }
  draft.edges.push(edge as unknown as Loose);
}

function removeEdge(draft: Draft, operation: Loose): void {
  const index = draft.edges.findIndex((edge) => edge.id === operation.id);
  if (!hasOnlyKeys(operation, ['op', 'id', 'reason']) || index === -1) {
    throw new Error('Unknown behavior-tree connection removal.');
  }
  draft.edges.splice(index, 1);
}

const OPERATIONS: Record<string, (draft: Draft, operation: Loose) => void> = {
  update_node: updateNode,
  add_node: addNode,
  remove_node: removeNode,
  add_edge: addEdge,
  remove_edge: removeEdge,
};

function hasReason(operation: unknown): operation is Loose {
  if (!isPlainObject(operation)) return false;
  const { reason } = operation;
  return typeof reason === 'string' && reason.trim() !== '' && reason.length <= MAX_REASON_LENGTH;
}

function operationsOf(replyText: string): unknown[] {
  const document = extractActionJson(replyText, ['operations']);
  if (!document || !hasOnlyKeys(document, ['operations'])) throw new Error(INVALID_RESPONSE);
  const { operations } = document;
  if (!Array.isArray(operations) || operations.length > MAX_PATCH_OPERATIONS) throw new Error(INVALID_RESPONSE);
  return operations;
}

/** The tree with the reply's operations applied in order, checked as a whole; throws the first refusal. */
export function applyReconciliationPatch(tree: unknown, replyText: string): BehaviorTree {
  const operations = operationsOf(replyText);
  const draft = draftOf(tree);
  for (const operation of operations) {
    if (!hasReason(operation)) throw new Error('Each behavior-tree change needs a reason.');
    const apply =
      typeof operation.op === 'string' && Object.hasOwn(OPERATIONS, operation.op) && OPERATIONS[operation.op];
    if (!apply) throw new Error('Unsupported behavior-tree reconciliation operation.');
    apply(draft, operation);
  }

  const nodes = draft.nodes.map((node) => checkedNode(reduced(node, NODE_KEYS)));
  const edges = draft.edges.map((edge) => checkedConnection(reduced(edge, CONNECTION_KEYS)));
  if (nodes.some((node) => node === undefined)) throw new Error(INVALID_NODE);
  if (edges.some((edge) => edge === undefined)) throw new Error(INVALID_CONNECTION);
  const patched: BehaviorTree = {
    version: 1,
    nodes: nodes as BehaviorNode[],
    edges: edges as BehaviorConnection[],
    ...(draft.subflows !== undefined ? { subflows: draft.subflows as LinkedBehavior[] } : {}),
  };
  const problems = behaviorTreeProblems(patched);
  if (problems.length > 0) throw new Error(`Behavior-tree changes are invalid: ${problems.join(' ')}`);
  return patched;
}
