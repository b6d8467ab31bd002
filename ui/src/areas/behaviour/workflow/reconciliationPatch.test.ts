import { describe, expect, it } from 'vitest';
import { applyReconciliationPatch } from './reconciliationPatch';

type Loose = Record<string, unknown>;
const at = (x: number) => ({ x, y: 0 });

/** A mention-only rule, a tool call and a linked escalation behind a pointer. */
function baseTree(): Loose {
  return {
    version: 1,
    nodes: [
      { id: 'mentioned', kind: 'scenario', text: 'Only when @mentioned', position: at(0) },
      { id: 'answer', kind: 'response', text: 'Answer briefly', position: at(200) },
      { id: 'look', kind: 'tool', text: 'Check the tracker', tool: 'tracker', position: at(200) },
      { id: 'open', kind: 'pointer', text: 'Escalate', targetFlowId: 'flow-1', position: at(200) },
    ],
    edges: [
      { id: 'e1', source: 'mentioned', target: 'answer' },
      { id: 'e2', source: 'mentioned', target: 'look' },
      { id: 'e3', source: 'mentioned', target: 'open' },
    ],
    subflows: [
      {
        id: 'flow-1',
        name: 'Escalation',
        nodes: [
          { id: 'urgent', kind: 'scenario', text: 'Urgent', position: at(0) },
          { id: 'page', kind: 'response', text: 'Page someone', position: at(100) },
        ],
        edges: [{ id: 'l1', source: 'urgent', target: 'page' }],
      },
    ],
  };
}

const patch = (...operations: unknown[]) => JSON.stringify({ operations });
const why = { reason: 'Participation is now proactive.' };

function refusal(replyText: string, tree: unknown = baseTree()): string {
  try {
    applyReconciliationPatch(tree, replyText);
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error('the patch was applied');
}

describe('applyReconciliationPatch', () => {
  it('returns the tree unchanged for an empty patch, re-normalised: known keys only, in their order', () => {
    const tree = baseTree();
    const nodes = tree.nodes as Loose[];
    nodes[0] = { position: { y: 0, x: 0 }, text: 'Only when @mentioned', kind: 'scenario', id: 'mentioned' };
    nodes[1] = { ...nodes[1], width: 120 };
    (tree.edges as Loose[])[0] = { target: 'answer', source: 'mentioned', id: 'e1', selected: true };
    const patched = applyReconciliationPatch(tree, '```json\n{"operations":[]}\n```');
    expect(JSON.stringify(patched)).toBe(JSON.stringify(baseTree()));
  });

  it('applies a reasoned patch in order and leaves the given tree untouched', () => {
    const tree = baseTree();
    const before = JSON.stringify(tree);
    const patched = applyReconciliationPatch(
      tree,
      'Here is the patch: ' +
        patch(
          { op: 'update_node', id: 'mentioned', changes: { text: 'A message in a channel I follow' }, ...why },
          { op: 'update_node', id: 'look', changes: { kind: 'response' }, ...why },
          { op: 'add_node', node: { id: 'hello', kind: 'response', text: 'Say hello', position: at(400) }, ...why },
          { op: 'add_edge', edge: { id: 'e4', source: 'mentioned', target: 'hello', targetSide: 'left' }, ...why },
          { op: 'remove_edge', id: 'e1', ...why },
          { op: 'remove_node', id: 'answer', ...why },
        ),
    );
    expect(JSON.stringify(tree)).toBe(before);
    expect(patched.nodes.map((node) => [node.id, node.kind, node.text, node.tool])).toEqual([
      ['mentioned', 'scenario', 'A message in a channel I follow', undefined],
      // A kind other than a tool drops the tool name.
      ['look', 'response', 'Check the tracker', undefined],
      ['open', 'pointer', 'Escalate', undefined],
      ['hello', 'response', 'Say hello', undefined],
    ]);
    expect(patched.edges.map((edge) => edge.id)).toEqual(['e2', 'e3', 'e4']);
    expect(patched.subflows).toBe(tree.subflows);
  });

  it('removes a node together with every connection at it', () => {
    const tree = baseTree();
    (tree.nodes as Loose[]).push({ id: 'extra', kind: 'scenario', text: 'Extra', position: at(0) });
    (tree.edges as Loose[]).push({ id: 'e9', source: 'extra', target: 'answer' });
    const patched = applyReconciliationPatch(tree, patch({ op: 'remove_node', id: 'extra', ...why }));
    expect(patched.edges.map((edge) => edge.id)).toEqual(['e1', 'e2', 'e3']);
  });

  const node = { id: 'n', kind: 'response', text: 'Hi', position: at(0) };
  it.each([
    ['a reply without JSON', 'Sure, no changes needed.', 'Invalid behavior-tree reconciliation response.'],
    ['a document with another key', '{"operations":[],"note":"x"}', 'Invalid behavior-tree reconciliation response.'],
    ['operations that are not a list', '{"operations":{}}', 'Invalid behavior-tree reconciliation response.'],
    [
      // Refused before the first operation, whose own fault would read otherwise.
      '451 operations',
      patch({ op: 'remove_edge', id: 'e1' }, ...Array.from({ length: 450 }, () => ({ op: 'noop', ...why }))),
      'Invalid behavior-tree reconciliation response.',
    ],
    [
      'two documents',
      `${patch()} and also ${patch()}`,
      'The Brivet returned multiple action objects. No action was applied; retry for one final reply.',
    ],
    ['an operation that is not an object', patch('remove everything'), 'Each behavior-tree change needs a reason.'],
    [
      'an operation without a reason among valid ones',
      patch({ op: 'remove_edge', id: 'e1', ...why }, { op: 'remove_edge', id: 'e2' }),
      'Each behavior-tree change needs a reason.',
    ],
    [
      'a blank reason',
      patch({ op: 'remove_edge', id: 'e1', reason: '  ' }),
      'Each behavior-tree change needs a reason.',
    ],
    [
      'a reason over 2,000 characters',
      patch({ op: 'remove_edge', id: 'e1', reason: 'x'.repeat(2_001) }),
      'Each behavior-tree change needs a reason.',
    ],
    [
      'an update with a position',
      patch({ op: 'update_node', id: 'answer', changes: { position: at(5) }, ...why }),
      'Invalid behavior-tree node update.',
    ],
    [
      'an update with no changes',
      patch({ op: 'update_node', id: 'answer', changes: {}, ...why }),
      'Invalid behavior-tree node update.',
    ],
    [
      'an update with an extra key',
      patch({ op: 'update_node', id: 'answer', changes: { text: 'x' }, node: {}, ...why }),
      'Invalid behavior-tree node update.',
    ],
    [
      'an update of an unknown node',
      patch({ op: 'update_node', id: 'nobody', changes: { text: 'x' }, ...why }),
      'The behavior-tree update refers to an unknown node.',
    ],
    [
      'an update to an unknown kind',
      patch({ op: 'update_node', id: 'answer', changes: { kind: 'wish' }, ...why }),
      'Invalid behavior-tree node.',
    ],
    [
      'an update to a text that is not a string',
      patch({ op: 'update_node', id: 'answer', changes: { text: 7 }, ...why }),
      'Invalid behavior-tree node.',
    ],
    [
      'an addition with an extra key',
      patch({ op: 'add_node', node, id: 'n', ...why }),
      'Invalid behavior-tree node addition.',
    ],
    [
      'an added node with an unknown key',
      patch({ op: 'add_node', node: { ...node, colour: 'red' }, ...why }),
      'Invalid behavior-tree node.',
    ],
    [
      'an added node with an id over 256 characters',
      patch({ op: 'add_node', node: { ...node, id: 'n'.repeat(257) }, ...why }),
      'Invalid behavior-tree node.',
    ],
    [
      'an added node at no finite position',
      patch({ op: 'add_node', node: { ...node, position: { x: 0 } }, ...why }),
      'Invalid behavior-tree node.',
    ],
    [
      'an added node with a null tool',
      patch({ op: 'add_node', node: { ...node, tool: null }, ...why }),
      'Invalid behavior-tree node.',
    ],
    [
      'an added node whose id exists',
      patch({ op: 'add_node', node: { ...node, id: 'answer' }, ...why }),
      'Behavior-tree node ID already exists.',
    ],
    [
      'an added node whose id exists in a linked tree',
      patch({ op: 'add_node', node: { ...node, id: 'page' }, ...why }),
      'Behavior-tree node ID already exists.',
    ],
    [
      'a removal of an unknown node',
      patch({ op: 'remove_node', id: 'nobody', ...why }),
      'Unknown behavior-tree node removal.',
    ],
    [
      'a node removal with an extra key',
      patch({ op: 'remove_node', id: 'answer', edges: true, ...why }),
      'Unknown behavior-tree node removal.',
    ],
    [
      'a connection addition with an extra key',
      patch({ op: 'add_edge', edge: { id: 'e9', source: 'mentioned', target: 'answer' }, id: 'e9', ...why }),
      'Invalid behavior-tree connection addition.',
    ],
    [
      'a connection with an unknown branch',
      patch({ op: 'add_edge', edge: { id: 'e9', source: 'mentioned', target: 'answer', branch: 'maybe' }, ...why }),
      'Invalid behavior-tree connection.',
    ],
    [
      'a connection with an unknown side',
      patch({ op: 'add_edge', edge: { id: 'e9', source: 'a', target: 'b', sourceSide: 'middle' }, ...why }),
      'Invalid behavior-tree connection.',
    ],
    [
      'a connection whose id exists',
      patch({ op: 'add_edge', edge: { id: 'e1', source: 'mentioned', target: 'answer' }, ...why }),
      'Behavior-tree connection ID already exists.',
    ],
    [
      'a removal of an unknown connection',
      patch({ op: 'remove_edge', id: 'e9', ...why }),
      'Unknown behavior-tree connection removal.',
    ],
    [
      'an unknown operation',
      patch({ op: 'rename_tree', ...why }),
      'Unsupported behavior-tree reconciliation operation.',
    ],
    [
      'an inherited operation name',
      patch({ op: 'toString', ...why }),
      'Unsupported behavior-tree reconciliation operation.',
    ],
    [
      'a tool node whose tool is removed',
      patch({ op: 'update_node', id: 'look', changes: { tool: null }, ...why }),
      'Behavior-tree changes are invalid: Tool guidance needs a tool name.',
    ],
    [
      'a pointer removed from its linked tree',
      patch({ op: 'remove_node', id: 'open', ...why }),
      'Behavior-tree changes are invalid: Linked behavior “Escalation” has no pointer.',
    ],
    [
      'a connection that closes a loop',
      patch(
        { op: 'add_node', node: { id: 'back', kind: 'scenario', text: 'Back', position: at(0) }, ...why },
        { op: 'add_edge', edge: { id: 'e8', source: 'mentioned', target: 'back' }, ...why },
        { op: 'add_edge', edge: { id: 'e9', source: 'back', target: 'mentioned' }, ...why },
      ),
      'Behavior-tree changes are invalid: This connection would create a loop. Workflows must be decision trees.',
    ],
  ])('refuses %s', (_, replyText, sentence) => {
    expect(refusal(replyText)).toBe(sentence);
  });

  it('refuses a saved node that breaks the node rule even when the patch does not touch it', () => {
    const tree = baseTree();
    (tree.nodes as Loose[])[1] = { ...(tree.nodes as Loose[])[1], id: 'a'.repeat(257) };
    expect(refusal(patch(), tree)).toBe('Invalid behavior-tree node.');
  });
});
