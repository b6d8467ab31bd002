// The rules a behavior tree must follow before it is saved: one rule for a
// single connection (the editor asks it before drawing one), and the full
// list of problems of a tree with its linked trees. Lengths here count UTF-16
// code units, as the editor's inputs do. The checks assume the basic shape
// their callers verify first; beyond that they never throw, they report.
// `checkedWorkflow`, the settings' check of a tree, verifies that shape first
// and throws the sentence.
import { isPlainObject } from '../../data/journal/records';

export type BehaviorNodeKind = 'scenario' | 'decision' | 'response' | 'tool' | 'pointer';
export type ConnectionSide = 'left' | 'right' | 'top' | 'bottom';

export interface BehaviorNode {
  id: string;
  kind: BehaviorNodeKind;
  text: string;
  tool?: string;
  targetFlowId?: string;
  position: { x: number; y: number };
}

export interface BehaviorConnection {
  id: string;
  source: string;
  target: string;
  branch?: 'yes' | 'no';
  sourceSide?: ConnectionSide;
  targetSide?: ConnectionSide;
}

export interface LinkedBehavior {
  id: string;
  name: string;
  nodes: BehaviorNode[];
  edges: BehaviorConnection[];
  subflows?: LinkedBehavior[];
}

export interface BehaviorTree {
  version: 1;
  nodes: BehaviorNode[];
  edges: BehaviorConnection[];
  subflows?: LinkedBehavior[];
}

/** One level of a tree as the checks read it: anything may be missing or of the wrong type. */
interface Level {
  nodes: readonly unknown[];
  edges: readonly unknown[];
}

type Loose = Record<string, unknown>;

const NODE_KINDS: readonly string[] = ['scenario', 'decision', 'response', 'tool', 'pointer'];
const MAX_NESTING = 8;
const MAX_NODES = 150;
const MAX_CONNECTIONS = 300;

export function emptyBehaviorTree(): BehaviorTree {
  return { version: 1, nodes: [], edges: [] };
}

function loose(value: unknown): Loose {
  return isPlainObject(value) ? value : {};
}

function nonEmptyString(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

function isBlankText(value: unknown): boolean {
  return typeof value !== 'string' || value.trim() === '';
}

/** The nodes of a tree followed, depth first, by those of its linked trees, down to the nesting limit. */
export function flattenWorkflowNodes(tree: unknown, depth = 0): Loose[] {
  const level = loose(tree);
  if (!Array.isArray(level.nodes) || depth > MAX_NESTING) return [];
  const nodes = level.nodes.map(loose);
  const linked = Array.isArray(level.subflows) ? level.subflows : [];
  for (const subflow of linked) {
    if (isPlainObject(subflow) && Array.isArray(subflow.nodes)) nodes.push(...flattenWorkflowNodes(subflow, depth + 1));
  }
  return nodes;
}

function defaultSourceSide(branch: unknown): ConnectionSide {
  return branch === 'no' ? 'left' : 'right';
}

function allowedSourceSides(branch: unknown): readonly unknown[] {
  return branch === 'no' ? ['left', 'top'] : ['right', 'bottom'];
}

function acceptsRightInput(kind: unknown): boolean {
  return kind === 'response' || kind === 'pointer';
}

function allowedTargetSides(kind: unknown): readonly unknown[] {
  return acceptsRightInput(kind) ? ['left', 'top', 'right'] : ['left', 'top'];
}

/**
 * One level's nodes and connections looked up by id, so that checking every
 * connection of a large tree stays linear in its size. The first node with
 * an id is the one connections name.
 */
interface LevelIndex {
  nodes: Map<unknown, Loose>;
  outgoing: Map<unknown, Loose[]>;
  incoming: Map<unknown, Loose[]>;
}

function listIn(map: Map<unknown, Loose[]>, key: unknown): Loose[] {
  let list = map.get(key);
  if (!list) map.set(key, (list = []));
  return list;
}

function indexLevel(level: Level): LevelIndex {
  const index: LevelIndex = { nodes: new Map(), outgoing: new Map(), incoming: new Map() };
  for (const node of level.nodes.map(loose)) if (!index.nodes.has(node.id)) index.nodes.set(node.id, node);
  for (const edge of level.edges.map(loose)) {
    listIn(index.outgoing, edge.source).push(edge);
    listIn(index.incoming, edge.target).push(edge);
  }
  return index;
}

/** Whether `wanted` can be reached from `from` along the level's connections, leaving out `excluded`. */
function reaches(index: LevelIndex, from: unknown, wanted: unknown, excluded: Loose | undefined): boolean {
  const visited = new Set<unknown>();
  const pending = [from];
  while (pending.length > 0) {
    const current = pending.pop();
    if (current === wanted) return true;
    if (visited.has(current)) continue;
    visited.add(current);
    for (const edge of index.outgoing.get(current) ?? []) if (edge !== excluded) pending.push(edge.target);
  }
  return false;
}

/** Whether the level's connections form a loop anywhere (an iterative depth-first walk). */
function hasLoop(index: LevelIndex): boolean {
  const done = new Set<unknown>();
  const onPath = new Set<unknown>();
  for (const start of index.outgoing.keys()) {
    if (done.has(start)) continue;
    const stack: { id: unknown; next: number }[] = [{ id: start, next: 0 }];
    onPath.add(start);
    while (stack.length > 0) {
      const top = stack[stack.length - 1]!;
      const edges = index.outgoing.get(top.id) ?? [];
      if (top.next === edges.length) {
        stack.pop();
        onPath.delete(top.id);
        done.add(top.id);
        continue;
      }
      const target = edges[top.next++]!.target;
      if (onPath.has(target)) return true;
      if (done.has(target)) continue;
      onPath.add(target);
      stack.push({ id: target, next: 0 });
    }
  }
  return false;
}

/**
 * The connection rule against an indexed level, as if `excluded` (a
 * connection of the level) were not there. `mayLoop` false skips the walk
 * for loops: in a level without any loop, no connection of it closes one.
 */
function indexedConnectionProblem(
  index: LevelIndex,
  connection: Loose,
  excluded?: Loose,
  mayLoop = true,
): string | undefined {
  const { source, target, branch, sourceSide, targetSide } = connection;
  const from = nonEmptyString(source) ? index.nodes.get(source) : undefined;
  const to = nonEmptyString(target) ? index.nodes.get(target) : undefined;
  if (!from || !to) return 'Choose two existing nodes.';
  if (source === target) return 'A node cannot connect to itself.';
  if (from.kind !== 'scenario' && from.kind !== 'decision') return 'Connections start at a scenario or decision.';
  if (from.kind === 'decision' && branch !== 'yes' && branch !== 'no') {
    return 'Choose the Yes or No output of the decision.';
  }
  if (from.kind === 'scenario' && branch !== undefined) return 'Only decisions have Yes/No branches.';
  const sameOutput = (index.outgoing.get(source) ?? []).filter((edge) => edge !== excluded && edge.branch === branch);
  if (from.kind === 'decision' && sameOutput.length > 0) return 'Each decision branch can connect to one next node.';
  if (sameOutput.some((edge) => edge.target === target)) return 'These nodes are already connected.';
  const leaving = sourceSide ?? defaultSourceSide(branch);
  const entering = targetSide ?? 'left';
  if (!allowedSourceSides(branch).includes(leaving) || !allowedTargetSides(to.kind).includes(entering)) {
    return 'Choose a valid connection side.';
  }
  if (sameOutput.some((edge) => (edge.sourceSide ?? defaultSourceSide(edge.branch)) !== leaving)) {
    return 'Use either bottom or right for an output, and either top or left for a No branch.';
  }
  const incoming = index.incoming.get(target) ?? [];
  if (incoming.some((edge) => edge !== excluded && (edge.targetSide ?? 'left') !== entering)) {
    return acceptsRightInput(to.kind)
      ? 'Use either top or left or right for incoming connections.'
      : 'Use either top or left for incoming connections.';
  }
  if (mayLoop && reaches(index, target, source, excluded)) {
    return 'This connection would create a loop. Workflows must be decision trees.';
  }
  return undefined;
}

/** The sentence that forbids adding this connection to the level, or nothing when it may be added. */
export function connectionProblem(
  level: Level,
  source: unknown,
  target: unknown,
  branch?: unknown,
  sourceSide?: unknown,
  targetSide?: unknown,
): string | undefined {
  return indexedConnectionProblem(indexLevel(level), { source, target, branch, sourceSide, targetSide });
}

function kindWord(kind: unknown): string {
  if (kind === 'scenario') return 'Scenario';
  if (kind === 'decision') return 'Decision';
  return 'Action';
}

function isFinitePosition(position: unknown): boolean {
  const { x, y } = loose(position);
  return typeof x === 'number' && Number.isFinite(x) && typeof y === 'number' && Number.isFinite(y);
}

function nodeProblems(node: Loose, level: { index: LevelIndex; linkedIds: unknown[] }, seen: Set<unknown>): string[] {
  const problems: string[] = [];
  if (!nonEmptyString(node.id) || seen.has(node.id)) problems.push('Each node must have a unique ID.');
  seen.add(node.id);
  if (!NODE_KINDS.includes(node.kind as string)) problems.push('Choose a valid node type.');
  if (isBlankText(node.text)) problems.push(`${kindWord(node.kind)} text cannot be empty.`);
  if (
    (typeof node.text === 'string' && node.text.length > 8_000) ||
    (typeof node.tool === 'string' && node.tool.length > 200)
  ) {
    problems.push('Shorten the node text or tool name.');
  }
  if (!isFinitePosition(node.position)) problems.push('Node positions must be valid.');
  if (node.kind === 'tool' && isBlankText(node.tool)) problems.push('Tool guidance needs a tool name.');
  if (node.kind === 'pointer' && (node.targetFlowId === undefined || !level.linkedIds.includes(node.targetFlowId))) {
    problems.push('Each behavior pointer needs a linked behavior tree.');
  }
  if (typeof node.targetFlowId === 'string' && node.targetFlowId.length > 256) {
    problems.push('Linked behavior IDs must be at most 256 characters.');
  }
  const outgoing = level.index.outgoing.get(node.id) ?? [];
  if (node.kind === 'scenario') {
    if (outgoing.length === 0) {
      problems.push('Connect each scenario to an action, decision, or more specific scenario.');
    }
  } else if (node.kind === 'decision') {
    if (!outgoing.some((edge) => edge.branch === 'yes') || !outgoing.some((edge) => edge.branch === 'no')) {
      problems.push('Connect both Yes and No branches of each decision.');
    }
  } else if (!level.index.incoming.has(node.id)) {
    problems.push('Connect each action to a scenario or decision.');
  }
  return problems;
}

function linkedTreeProblems(subflow: unknown, nodes: Loose[], seen: Set<unknown>, depth: number): string[] {
  if (!isPlainObject(subflow) || !Array.isArray(subflow.nodes) || !Array.isArray(subflow.edges)) {
    return ['Linked behavior trees are malformed.'];
  }
  const problems: string[] = [];
  const { id, name } = subflow;
  if (!nonEmptyString(id) || id.length > 256 || seen.has(id) || isBlankText(name) || (name as string).length > 120) {
    problems.push('Each linked behavior tree needs a unique ID and a name up to 120 characters.');
  }
  seen.add(id);
  const label = `Linked behavior “${typeof name === 'string' ? name : ''}”`;
  if (!nodes.some((node) => node.kind === 'pointer' && node.targetFlowId === id)) {
    problems.push(`${label} has no pointer.`);
  }
  const own = { version: 1, nodes: subflow.nodes, edges: subflow.edges, subflows: subflow.subflows };
  for (const problem of behaviorTreeProblems(own, depth + 1)) problems.push(`${label}: ${problem}`);
  return problems;
}

function connectionProblems(edges: Loose[], index: LevelIndex): string[] {
  const problems: string[] = [];
  const seen = new Set<unknown>();
  const mayLoop = hasLoop(index);
  for (const edge of edges) {
    if (!nonEmptyString(edge.id) || seen.has(edge.id)) problems.push('Each connection must have a unique ID.');
    seen.add(edge.id);
    // Each connection is checked as if it were being added to the level without it.
    const problem = indexedConnectionProblem(index, edge, edge, mayLoop);
    if (problem) problems.push(problem);
  }
  return problems;
}

/** Every problem of a tree and its linked trees, each sentence once, in order of first occurrence; empty when valid. */
export function behaviorTreeProblems(tree: unknown, depth = 0): string[] {
  if (depth > MAX_NESTING) return ['Linked behavior trees can be nested at most eight levels.'];
  const level = loose(tree);
  if (level.version !== 1 || !Array.isArray(level.nodes) || !Array.isArray(level.edges)) {
    return ['This workflow format is not supported.'];
  }
  if (level.subflows !== undefined && !Array.isArray(level.subflows)) return ['Linked behavior trees are malformed.'];
  const nodes = level.nodes.map(loose);
  const edges = level.edges.map(loose);
  const subflows: unknown[] = Array.isArray(level.subflows) ? level.subflows : [];
  const problems: string[] = [];

  const flattened = flattenWorkflowNodes(level, depth);
  const flattenedIds = flattened.map((node) => node.id).filter(nonEmptyString);
  if (new Set(flattenedIds).size !== flattenedIds.length) {
    problems.push('Node IDs must be unique across linked behavior trees.');
  }
  if (nodes.length > MAX_NODES || edges.length > MAX_CONNECTIONS || flattened.length > MAX_NODES) {
    problems.push('Use at most 150 nodes and 300 connections per Brivet.');
  }
  const linkedIds = subflows.map((subflow) => loose(subflow).id);
  const index = indexLevel({ nodes, edges });
  const seenNodes = new Set<unknown>();
  for (const node of nodes) problems.push(...nodeProblems(node, { index, linkedIds }, seenNodes));
  const seenLinked = new Set<unknown>();
  for (const subflow of subflows) problems.push(...linkedTreeProblems(subflow, nodes, seenLinked, depth));
  problems.push(...connectionProblems(edges, index));
  return [...new Set(problems)];
}

function hasBasicTreeShape(value: unknown): boolean {
  if (!isPlainObject(value) || value.version !== 1) return false;
  const { nodes, edges } = value;
  if (!Array.isArray(nodes) || !Array.isArray(edges)) return false;
  const nodesFit = nodes.every((node: unknown) => {
    if (!isPlainObject(node) || typeof node.text !== 'string' || !isPlainObject(node.position)) return false;
    const { x, y } = node.position;
    return typeof x === 'number' && Number.isFinite(x) && typeof y === 'number' && Number.isFinite(y);
  });
  return nodesFit && edges.every((edge: unknown) => isPlainObject(edge) && typeof edge.id === 'string');
}

/** A copy of a tree as a Brivet's settings hold it; throws the sentence of its first failing check. */
export function checkedWorkflow(value: unknown): unknown {
  if (!hasBasicTreeShape(value)) throw new Error('Invalid workflow.');
  const problems = behaviorTreeProblems(value);
  if (problems.length > 0) throw new Error(problems.join(' '));
  return structuredClone(value);
}
