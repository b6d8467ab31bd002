import { describe, expect, it } from 'vitest';
import { emptyBehaviorTree } from './behaviorTreeChecks';
import { behaviorTreeText } from './behaviorTreeText';

type Node = Record<string, unknown>;
const at = { x: 0, y: 0 };
const node = (id: string, kind: string, text: string, extra: Node = {}): Node => ({
  id,
  kind,
  text,
  position: at,
  ...extra,
});
const edge = (id: string, source: string, target: string, extra: Node = {}): Node => ({ id, source, target, ...extra });

const HEADER =
  'Scenario guidance (evaluate root scenarios independently; evaluate a nested scenario only when reached from a matched parent; follow all applicable actions):';
const DECISION_RULE =
  'For each decision, evaluate its condition and follow exactly one branch: Yes when true, No when false. Evaluate nested nodes only when reached on that branch.';
const TOOL_RULE =
  'Call tools only when available and permitted. If unavailable, explain the limitation; never claim a tool ran.';

describe('behaviorTreeText', () => {
  it.each([
    ['no tree', undefined],
    ['the empty tree', emptyBehaviorTree()],
    ['a tree whose nodes are not a list', { version: 1, nodes: 'x', edges: [] }],
  ])('is empty for %s', (_, tree) => {
    expect(behaviorTreeText(tree)).toBe('');
  });

  it('numbers scenarios and decisions in node order and reads each branch of a decision', () => {
    const tree = {
      version: 1,
      nodes: [
        node('d', 'decision', 'Is it urgent?'),
        node('r', 'response', 'Reply now'),
        node('s', 'scenario', 'Later'),
        node('later', 'response', 'Queue it'),
      ],
      edges: [
        edge('e1', 'd', 'r', { branch: 'yes' }),
        edge('e2', 'd', 's', { branch: 'no' }),
        edge('e3', 's', 'later'),
      ],
    };
    expect(behaviorTreeText(tree).split('\n')).toEqual([
      HEADER,
      'Root scenarios: S1.',
      DECISION_RULE,
      'S1 decide whether Is it urgent? → Yes → respond: Reply now; No → also evaluate S2',
      'S2 when Later → respond: Queue it',
    ]);
  });

  it('collapses white space, names tools and linked behaviors, and renders only the linked trees a pointer opens', () => {
    const linked = {
      id: 'flow-escalate',
      name: 'Escalate "now"',
      nodes: [node('ls', 'scenario', 'Owner is away'), node('lr', 'response', 'Page the on-call')],
      edges: [edge('le', 'ls', 'lr')],
    };
    const tree = {
      version: 1,
      nodes: [
        node('a', 'scenario', '  A customer\n\n  reports   an outage '),
        node('t', 'tool', 'Look up  the status page', { tool: '  status\tcheck ' }),
        node('p', 'pointer', 'Escalate', { targetFlowId: 'flow-escalate' }),
        node('gone', 'pointer', 'Old flow', { targetFlowId: 'flow-removed' }),
        node('b', 'scenario', 'Someone says thanks'),
        node('empty', 'pointer', 'Nothing yet', { targetFlowId: 'flow-empty' }),
      ],
      edges: [
        edge('e1', 'a', 't'),
        edge('e2', 'a', 'missing'),
        edge('e3', 'a', 'p'),
        edge('e4', 'a', 'gone'),
        edge('e5', 'b', 'empty'),
      ],
      subflows: [
        { id: 'flow-unreached', name: 'Never opened', nodes: [node('u', 'scenario', 'x')], edges: [] },
        linked,
        { id: 'flow-empty', name: 'Empty', nodes: [], edges: [] },
      ],
    };
    expect(behaviorTreeText(tree).split('\n')).toEqual([
      HEADER,
      'Root scenarios: S1, S2.',
      'S1 when A customer reports an outage → tool "status check": Look up the status page; ' +
        'open linked behavior "Escalate \\"now\\"" and evaluate its scenarios only now; ' +
        'open linked behavior "missing behavior" and evaluate its scenarios only now',
      'S2 when Someone says thanks → open linked behavior "Empty" and evaluate its scenarios only now',
      TOOL_RULE,
      'Linked behavior "Escalate \\"now\\"" (pointer target flow-escalate; evaluate only when a connected pointer is reached):',
      HEADER,
      // Numbering starts again in every linked tree.
      'Root scenarios: S1.',
      'S1 when Owner is away → respond: Page the on-call',
      'Linked behavior "Empty" (pointer target flow-empty; evaluate only when a connected pointer is reached):',
      'No scenarios are defined yet.',
    ]);
  });

  it('counts a scenario entered by another as nested, not as a root', () => {
    const tree = {
      version: 1,
      nodes: [node('a', 'scenario', 'Outer'), node('b', 'scenario', 'Inner'), node('r', 'response', 'Done')],
      edges: [edge('e1', 'a', 'b'), edge('e2', 'b', 'r')],
    };
    expect(behaviorTreeText(tree)).toContain('Root scenarios: S1.\nS1 when Outer → also evaluate S2\nS2 when Inner');
  });
});
