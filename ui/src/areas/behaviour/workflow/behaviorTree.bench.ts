// Figures for `make bench`: checking and rendering the largest tree a Brivet
// may carry (150 nodes, 300 connections), and applying the largest patch a
// reconciliation may return (450 operations) to it.
import { bench, describe } from 'vitest';
import { behaviorTreeProblems, type BehaviorConnection, type BehaviorNode } from './behaviorTreeChecks';
import { behaviorTreeText } from './behaviorTreeText';
import { applyReconciliationPatch } from './reconciliationPatch';

const SCENARIOS = 40;
const DECISIONS = 20;
const RESPONSES = 90;
const CONNECTIONS = 300;

function node(id: string, kind: BehaviorNode['kind'], index: number): BehaviorNode {
  return { id, kind, text: `When case ${index} of kind ${kind} comes up, handle it`, position: { x: index, y: index } };
}

/** A valid tree at every limit: scenarios lead to later scenarios, decisions and answers; decisions branch to answers. */
function largestTree() {
  const scenario = (i: number) => `s${i}`;
  const decision = (i: number) => `d${i}`;
  const response = (i: number) => `r${i}`;
  const nodes = [
    ...Array.from({ length: SCENARIOS }, (_, i) => node(scenario(i), 'scenario', i)),
    ...Array.from({ length: DECISIONS }, (_, i) => node(decision(i), 'decision', i)),
    ...Array.from({ length: RESPONSES }, (_, i) => node(response(i), 'response', i)),
  ];
  const edges: BehaviorConnection[] = [];
  const seen = new Set<string>();
  const add = (source: string, target: string, branch?: 'yes' | 'no') => {
    if (edges.length >= CONNECTIONS || seen.has(`${source}>${target}`)) return;
    seen.add(`${source}>${target}`);
    edges.push({ id: `e${edges.length}`, source, target, ...(branch ? { branch } : {}) });
  };
  for (let i = 0; i < DECISIONS; i++) {
    add(decision(i), response(2 * i), 'yes');
    add(decision(i), response(2 * i + 1), 'no');
  }
  const answers = RESPONSES - 2 * DECISIONS;
  for (let round = 0; edges.length < CONNECTIONS; round++) {
    for (let i = 0; i < SCENARIOS; i++) {
      add(scenario(i), response(2 * DECISIONS + ((i + round * 10) % answers)));
      if (i + round + 1 < SCENARIOS) add(scenario(i), scenario(i + round + 1));
      if (round === 0) add(scenario(i), decision(i % DECISIONS));
    }
  }
  return { version: 1 as const, nodes, edges };
}

/** 150 text updates, then 150 answers disconnected and connected again under new ids. */
function largestPatch(tree: ReturnType<typeof largestTree>): string {
  const reason = 'The new settings change this case.';
  const moved = tree.edges.filter((edge) => edge.source.startsWith('s') && edge.target.startsWith('r')).slice(0, 150);
  const operations = [
    ...tree.nodes.map((each) => ({ op: 'update_node', id: each.id, changes: { text: `${each.text}, now` }, reason })),
    ...moved.map((edge) => ({ op: 'remove_edge', id: edge.id, reason })),
    ...moved.map((edge) => ({ op: 'add_edge', edge: { ...edge, id: `${edge.id}-new` }, reason })),
  ];
  return JSON.stringify({ operations });
}

const tree = largestTree();
const patch = largestPatch(tree);
if (tree.edges.length !== CONNECTIONS || behaviorTreeProblems(tree).length > 0) {
  throw new Error(`the benchmark tree is not a valid tree at the limits: ${behaviorTreeProblems(tree).join(' ')}`);
}

describe('behavior-tree benchmark (budgets: checks and text 5 ms, a 450-operation patch 20 ms)', () => {
  // Long runs: the figures are compared with budgets of a few milliseconds on a busy machine.
  const options = { time: 2_000, warmupTime: 500 };
  bench(
    'checks and text, 150 nodes and 300 connections',
    () => {
      behaviorTreeProblems(tree);
      behaviorTreeText(tree);
    },
    options,
  );
  bench('a 450-operation reconciliation patch', () => void applyReconciliationPatch(tree, patch), options);
});
