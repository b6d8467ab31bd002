import { describe, expect, it } from 'vitest';
import { behaviorTreeProblems, type BehaviorTree } from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import { addNode, connect, editNode, linkedLevel, removeElements, withLinkedLevel } from './treeEdits';

const at = (x: number, y: number) => ({ x, y });
function ids() {
  let count = 0;
  return () => `n${++count}`;
}
const base = (): BehaviorTree => ({
  version: 1,
  nodes: [
    { id: 's', kind: 'scenario', text: 'Asked for help', position: at(0, 0) },
    { id: 'd', kind: 'decision', text: 'Is it urgent?', position: at(340, 0) },
  ],
  edges: [{ id: 's:d', source: 's', target: 'd' }],
});
const added = (outcome: ReturnType<typeof addNode>) => {
  if ('problem' in outcome) throw new Error(outcome.problem);
  return outcome;
};

describe('adding nodes', () => {
  it('connects a child by its branch and side, a new parent into the node, and places each', () => {
    const yes = added(addNode(base(), 'response', { parent: 'd', branch: 'yes' }, { newId: ids() }));
    expect(yes.tree.edges.at(-1)).toEqual({ id: 'd:n1', source: 'd', target: 'n1', branch: 'yes' });
    expect(yes.tree.nodes.at(-1)!.position).toEqual(at(680, 0));

    const no = added(addNode(yes.tree, 'tool', { parent: 'd', branch: 'no', side: 'top' }, { newId: ids() }));
    expect(no.tree.edges.at(-1)).toMatchObject({ branch: 'no', sourceSide: 'top', targetSide: 'top' });
    expect(no.tree.nodes.at(-1)).toMatchObject({ kind: 'tool', text: '', tool: '' });

    const parent = added(addNode(base(), 'decision', { parent: 's', incoming: true, side: 'top' }, { newId: ids() }));
    expect(parent.tree.edges.at(-1)).toEqual({
      id: 'n1:s',
      source: 'n1',
      target: 's',
      sourceSide: 'bottom',
      targetSide: 'top',
      branch: 'yes',
    });
  });

  it('refuses a second node on a decision branch, and a 151st node', () => {
    const yes = added(addNode(base(), 'response', { parent: 'd', branch: 'yes' }));
    expect(addNode(yes.tree, 'response', { parent: 'd', branch: 'yes' })).toEqual({
      problem: 'Each decision branch can connect to one next node.',
    });
    const full: BehaviorTree = {
      version: 1,
      nodes: Array.from({ length: 150 }, (_, index) => ({
        id: `n${index}`,
        kind: 'scenario' as const,
        text: 'x',
        position: at(0, 0),
      })),
      edges: [],
    };
    expect(addNode(full, 'scenario', {})).toEqual({ problem: 'Use at most 150 nodes per Brivet.' });
  });

  it('gives a pointer its own linked tree, renamed with its text and removed with it', () => {
    const pointer = added(addNode(base(), 'pointer', { parent: 'd', branch: 'no' }, { newId: ids() }));
    expect(pointer.tree.subflows).toEqual([{ id: 'n2', name: 'New behavior', nodes: [], edges: [] }]);
    const renamed = editNode(pointer.tree, 'n1', { text: '  Customer deploys ' });
    expect(renamed.subflows![0]!.name).toBe('Customer deploys');
    expect(editNode(renamed, 'n1', { text: ' ' }).subflows![0]!.name).toBe('New behavior');
    const removed = removeElements(renamed, new Set(['n1']), new Set());
    expect(removed.subflows).toEqual([]);
    expect(removed.edges).toEqual(base().edges);
  });
});

describe('connections and linked levels', () => {
  it('adds a drawn connection with its handles, and names why a loop is refused', () => {
    const yes = added(addNode(base(), 'scenario', { parent: 'd', branch: 'yes' }, { newId: ids() }));
    const drawn = connect(yes.tree, { source: 'd', sourceHandle: 'no:left', target: 'n1', targetHandle: 'in:top' });
    expect('problem' in drawn).toBe(true);
    const loop = connect(yes.tree, { source: 'n1', sourceHandle: 'out:right', target: 's', targetHandle: 'in:left' });
    expect(loop).toEqual({ problem: 'This connection would create a loop. Workflows must be decision trees.' });
  });

  it('edits a linked tree as a level and puts it back at the end of the linked trees', () => {
    const first = added(addNode(base(), 'pointer', { parent: 'd', branch: 'yes' }, { newId: ids() }));
    const second = added(
      addNode(first.tree, 'pointer', { parent: 'd', branch: 'no' }, { newId: () => `m${Math.random()}` }),
    );
    const level = linkedLevel(second.tree, first.nodeId);
    if ('problem' in level) throw new Error(level.problem);
    const scenario = added(addNode(level, 'scenario', {}, { newId: ids() }));
    const answer = added(addNode(scenario.tree, 'response', { parent: scenario.nodeId }, { newId: () => 'r' }));
    const back = withLinkedLevel(second.tree, first.nodeId, editNode(answer.tree, 'r', { text: 'Say hi' }));
    expect(back.subflows!.at(-1)).toMatchObject({
      id: 'n2',
      name: 'New behavior',
      nodes: [{ kind: 'scenario' }, { text: 'Say hi' }],
    });
    expect(linkedLevel(base(), 'd')).toEqual({ problem: 'This pointer has no linked behavior tree.' });
    expect(behaviorTreeProblems(back)).not.toContain('Linked behavior trees are malformed.');
  });
});
