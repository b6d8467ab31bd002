import { describe, expect, it } from 'vitest';
import { behaviorTreeProblems, connectionProblem, emptyBehaviorTree, flattenWorkflowNodes } from './behaviorTreeChecks';

type Node = Record<string, unknown>;
const at = { x: 0, y: 0 };
const node = (id: string, kind: string, extra: Node = {}): Node => ({
  id,
  kind,
  text: `${kind} ${id}`,
  position: at,
  ...extra,
});
const edge = (id: string, source: string, target: string, extra: Node = {}): Node => ({ id, source, target, ...extra });
const level = (nodes: Node[], edges: Node[] = []) => ({ nodes, edges });
const treeOf = (nodes: Node[], edges: Node[] = [], subflows?: unknown[]) => ({
  version: 1,
  nodes,
  edges,
  ...(subflows ? { subflows } : {}),
});

const LINKED = '“';
const decision = node('d', 'decision');
const scenarioA = node('a', 'scenario');
const scenarioB = node('b', 'scenario');
const respond = node('r', 'response');
const tool = node('t', 'tool', { tool: 'search' });

describe('connectionProblem', () => {
  it.each([
    ['a missing node', level([scenarioA]), ['a', 'x'], 'Choose two existing nodes.'],
    ['a node to itself', level([scenarioA]), ['a', 'a'], 'A node cannot connect to itself.'],
    ['from a response', level([respond, scenarioA]), ['r', 'a'], 'Connections start at a scenario or decision.'],
    [
      'a decision without branch',
      level([decision, respond]),
      ['d', 'r'],
      'Choose the Yes or No output of the decision.',
    ],
    [
      'a scenario with a branch',
      level([scenarioA, respond]),
      ['a', 'r', 'yes'],
      'Only decisions have Yes/No branches.',
    ],
    [
      'a second yes branch',
      level([decision, respond, tool], [edge('e1', 'd', 'r', { branch: 'yes' })]),
      ['d', 't', 'yes'],
      'Each decision branch can connect to one next node.',
    ],
    [
      'a repeated connection',
      level([scenarioA, respond], [edge('e1', 'a', 'r')]),
      ['a', 'r'],
      'These nodes are already connected.',
    ],
    [
      'a no branch leaving on the right',
      level([decision, respond]),
      ['d', 'r', 'no', 'right'],
      'Choose a valid connection side.',
    ],
    [
      'into a tool from the right',
      level([scenarioA, tool]),
      ['a', 't', undefined, 'right', 'right'],
      'Choose a valid connection side.',
    ],
    [
      'one output on two sides',
      level([scenarioA, respond, tool], [edge('e1', 'a', 'r', { sourceSide: 'bottom' })]),
      ['a', 't'],
      'Use either bottom or right for an output, and either top or left for a No branch.',
    ],
    [
      'into a tool from the top beside the left',
      level([scenarioA, scenarioB, tool], [edge('e1', 'a', 't')]),
      ['b', 't', undefined, undefined, 'top'],
      'Use either top or left for incoming connections.',
    ],
    [
      'into a response from the top beside the left',
      level([scenarioA, scenarioB, respond], [edge('e1', 'a', 'r')]),
      ['b', 'r', undefined, undefined, 'top'],
      'Use either top or left or right for incoming connections.',
    ],
    [
      'a connection closing a loop',
      level([scenarioA, scenarioB], [edge('e1', 'a', 'b')]),
      ['b', 'a'],
      'This connection would create a loop. Workflows must be decision trees.',
    ],
  ])('refuses %s', (_, tree, args, sentence) => {
    expect(connectionProblem(tree, ...(args as [unknown, unknown]))).toBe(sentence);
  });

  it.each([
    ['a scenario output', level([scenarioA, respond]), ['a', 'r']],
    [
      'a no branch from the top into a response from the right',
      level([decision, respond]),
      ['d', 'r', 'no', 'top', 'right'],
    ],
    ['a second output on the same side', level([scenarioA, respond, tool], [edge('e1', 'a', 'r')]), ['a', 't']],
  ])('allows %s', (_, tree, args) => {
    expect(connectionProblem(tree, ...(args as [unknown, unknown]))).toBeUndefined();
  });
});

describe('behaviorTreeProblems', () => {
  it('finds nothing wrong with the empty tree or a connected one', () => {
    expect(behaviorTreeProblems(emptyBehaviorTree())).toEqual([]);
    const tree = treeOf(
      [decision, respond, scenarioA, tool],
      [edge('e1', 'd', 'r', { branch: 'yes' }), edge('e2', 'd', 'a', { branch: 'no' }), edge('e3', 'a', 't')],
    );
    expect(behaviorTreeProblems(tree)).toEqual([]);
  });

  it.each([
    [
      'a lone scenario',
      treeOf([scenarioA]),
      ['Connect each scenario to an action, decision, or more specific scenario.'],
    ],
    ['an unconnected response', treeOf([respond]), ['Connect each action to a scenario or decision.']],
    [
      'a decision with only a yes branch',
      treeOf([decision, respond], [edge('e1', 'd', 'r', { branch: 'yes' })]),
      ['Connect both Yes and No branches of each decision.'],
    ],
    [
      'a blank scenario, an unknown kind and a bad position',
      treeOf([{ ...scenarioA, text: ' ' }, node('x', 'goal', { position: { x: 'left', y: 0 } })]),
      [
        'Scenario text cannot be empty.',
        'Connect each scenario to an action, decision, or more specific scenario.',
        'Choose a valid node type.',
        'Node positions must be valid.',
        'Connect each action to a scenario or decision.',
      ],
    ],
    [
      'a tool without a name, an overlong text, a pointer to nowhere',
      treeOf(
        [
          scenarioA,
          node('t', 'tool', { tool: ' ', text: 'x'.repeat(8_001) }),
          node('p', 'pointer', { targetFlowId: 'f'.repeat(257) }),
        ],
        [edge('e1', 'a', 't'), edge('e2', 'a', 'p')],
      ),
      [
        'Shorten the node text or tool name.',
        'Tool guidance needs a tool name.',
        'Each behavior pointer needs a linked behavior tree.',
        'Linked behavior IDs must be at most 256 characters.',
      ],
    ],
    [
      'two nodes with one id on one level',
      treeOf([scenarioA, { ...respond, id: 'a' }], [edge('e1', 'a', 'a')]),
      [
        'Node IDs must be unique across linked behavior trees.',
        'Each node must have a unique ID.',
        'A node cannot connect to itself.',
      ],
    ],
    [
      'connections without ids or repeated',
      treeOf([scenarioA, respond, tool], [edge('', 'a', 'r'), edge('e', 'a', 't'), edge('e', 'a', 't')]),
      ['Each connection must have a unique ID.', 'These nodes are already connected.'],
    ],
    ['another version', { version: 2, nodes: [], edges: [] }, ['This workflow format is not supported.']],
    [
      'subflows that are no list',
      { version: 1, nodes: [], edges: [], subflows: {} },
      ['Linked behavior trees are malformed.'],
    ],
  ])('reports %s', (_, tree, problems) => {
    expect(behaviorTreeProblems(tree)).toEqual(problems);
  });

  it('checks linked trees: their pointer, their names and their own problems', () => {
    const pointer = node('p', 'pointer', { targetFlowId: 'flow-1' });
    const linked = { id: 'flow-1', name: 'Escalate', nodes: [node('s2', 'scenario')], edges: [] };
    const orphan = { id: 'flow-2', name: ' ', nodes: [], edges: [] };
    const tree = treeOf([scenarioA, pointer], [edge('e1', 'a', 'p')], [linked, orphan, 'junk']);
    expect(behaviorTreeProblems(tree)).toEqual([
      `Linked behavior ${LINKED}Escalate”: Connect each scenario to an action, decision, or more specific scenario.`,
      'Each linked behavior tree needs a unique ID and a name up to 120 characters.',
      `Linked behavior ${LINKED} ” has no pointer.`,
      'Linked behavior trees are malformed.',
    ]);
  });

  it('finds a node id repeated in a linked tree, but not on one level', () => {
    const linked = {
      id: 'flow-1',
      name: 'More',
      nodes: [node('a', 'scenario'), node('r2', 'response')],
      edges: [edge('x', 'a', 'r2')],
    };
    const tree = treeOf(
      [scenarioA, node('p', 'pointer', { targetFlowId: 'flow-1' })],
      [edge('e1', 'a', 'p')],
      [linked],
    );
    expect(behaviorTreeProblems(tree)).toEqual(['Node IDs must be unique across linked behavior trees.']);
  });

  it('limits nodes across linked trees and connections per level', () => {
    const scenarios = (prefix: string, count: number) =>
      Array.from({ length: count }, (_, i) => node(`${prefix}${i}`, 'scenario'));
    // 150 nodes and 200 connections per level are fine; the checks below only count.
    const limit = 'Use at most 150 nodes and 300 connections per Brivet.';
    const linked = { id: 'f', name: 'F', nodes: scenarios('l', 76), edges: [] };
    const split = treeOf([...scenarios('t', 75), node('p', 'pointer', { targetFlowId: 'f' })], [], [linked]);
    expect(behaviorTreeProblems(split)).toContain(limit);
    const many = (count: number) => Array.from({ length: count }, (_, i) => edge(`e${i}`, 'a', 'r'));
    expect(behaviorTreeProblems(treeOf([scenarioA, respond], many(301)))).toContain(limit);
    const twoLevels = treeOf([scenarioA, respond, node('p', 'pointer', { targetFlowId: 'f' })], many(200), [
      {
        id: 'f',
        name: 'F',
        nodes: [scenarioA, respond].map((n) => ({ ...n, id: `f-${n.id as string}` })),
        edges: many(200),
      },
    ]);
    expect(behaviorTreeProblems(twoLevels)).not.toContain(limit);
  });

  it('stops linked trees nested nine deep with one sentence under every name', () => {
    let inner: Record<string, unknown> | undefined;
    for (let depth = 9; depth >= 1; depth -= 1) {
      const nodes = [node(`s${depth}`, 'scenario'), node(`p${depth}`, 'pointer', { targetFlowId: `f${depth + 1}` })];
      inner = {
        id: `f${depth}`,
        name: `L${depth}`,
        nodes,
        edges: [edge(`e${depth}`, `s${depth}`, `p${depth}`)],
        subflows: inner ? [inner] : [],
      };
    }
    const tree = treeOf([scenarioA, node('p0', 'pointer', { targetFlowId: 'f1' })], [edge('e0', 'a', 'p0')], [inner]);
    const prefix = Array.from({ length: 9 }, (_, i) => `Linked behavior ${LINKED}L${i + 1}”: `).join('');
    expect(behaviorTreeProblems(tree)).toEqual([`${prefix}Linked behavior trees can be nested at most eight levels.`]);
    expect(flattenWorkflowNodes(tree).map((n) => n.id)).not.toContain('s9');
    expect(flattenWorkflowNodes(tree).map((n) => n.id)).toContain('s8');
  });
});
