import { describe, expect, it } from 'vitest';
import type { BehaviorTree } from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import { CARD_SIZE, READABLE_ZOOM, flowElements, measuredPorts, openingViewport, type CardNode } from './flowElements';
import { addNode, editNode, moveNodes } from './treeEdits';

const at = (x: number, y: number) => ({ x, y });
const tree: BehaviorTree = {
  version: 1,
  nodes: [
    { id: 's', kind: 'scenario', text: 'Asked for help', position: at(0, 0) },
    { id: 'd', kind: 'decision', text: 'Is it urgent?', position: at(340, 0) },
    { id: 'r', kind: 'response', text: 'Say you are on it', position: at(680, 0) },
  ],
  edges: [
    { id: 's:d', source: 's', target: 'd' },
    { id: 'd:r', source: 'd', target: 'r', branch: 'yes' },
  ],
};

/** The cards as the canvas holds them once it has measured each. */
function measured(cards: CardNode[]): CardNode[] {
  return measuredPorts(cards.map((card) => ({ ...card, measured: { width: 256, height: 90 } })));
}

describe('the cards an edit redraws', () => {
  it('keeps untouched cards and lines, keeps the size of a card whose ports stayed, and measures moved ports again', () => {
    const shown = measured(flowElements(tree, undefined, undefined).nodes);
    const byId = (cards: CardNode[], id: string) => cards.find((card) => card.id === id)!;

    const moved = flowElements(moveNodes(tree, new Map([['r', at(700, 40)]])), undefined, undefined, shown);
    expect(byId(moved.nodes, 's')).toBe(byId(shown, 's'));
    expect(byId(moved.nodes, 'r')).not.toBe(byId(shown, 'r'));
    expect(byId(moved.nodes, 'r')).toMatchObject({ position: at(700, 40), measured: { width: 256, height: 90 } });
    expect(moved.edges).toEqual(flowElements(tree, undefined, undefined).edges);
    expect(moved.edges[0]).toBe(flowElements(tree, undefined, undefined).edges[0]);

    const retexted = flowElements(editNode(tree, 'd', { text: 'Is it on fire?' }), 'd', 'd', shown);
    expect(byId(retexted.nodes, 'd')).toMatchObject({ selected: true, data: { editing: true }, measured: {} });
    expect(byId(retexted.nodes, 'r')).toBe(byId(shown, 'r'));

    // The No branch gets its line: the decision's free No ports go, so it is measured afresh.
    const outcome = addNode(tree, 'tool', { parent: 'd', branch: 'no' }, { newId: () => 't' });
    if ('problem' in outcome) throw new Error(outcome.problem);
    const branched = flowElements(outcome.tree, undefined, undefined, shown);
    expect(byId(branched.nodes, 'd').measured).toBeUndefined();
    expect(byId(branched.nodes, 'd').data.outputs.map((port) => port.id)).toEqual(['yes:right', 'no:left']);
    expect(byId(branched.nodes, 'd').handles).toBeUndefined();
    expect(byId(branched.nodes, 's')).toBe(byId(shown, 's'));
    expect(byId(branched.nodes, 't').handles).toBeDefined();
  });

  it('places the ports of cards not yet measured where a card of its size draws them, until it is measured', () => {
    const cards = flowElements(tree, undefined, undefined).nodes;
    const decision = cards.find((card) => card.id === 'd')!;
    const { width, height } = CARD_SIZE;
    // Each port is 12 across, centred on the card's edge: inputs at 30%, Yes at 50%, No at 70% along its side.
    expect(decision.handles).toEqual([
      { id: 'in:left', type: 'target', position: 'left', x: -6, y: height * 0.3 - 6, width: 12, height: 12 },
      { id: 'yes:right', type: 'source', position: 'right', x: width - 6, y: height * 0.5 - 6, width: 12, height: 12 },
      { id: 'no:left', type: 'source', position: 'left', x: -6, y: height * 0.7 - 6, width: 12, height: 12 },
      { id: 'no:top', type: 'source', position: 'top', x: width * 0.7 - 6, y: -6, width: 12, height: 12 },
    ]);
    expect(measuredPorts(cards)).toEqual(cards);
    expect(measured(cards).every((card) => card.handles === undefined)).toBe(true);
  });
});

describe('the view a level opens on', () => {
  const tall: BehaviorTree = {
    version: 1,
    nodes: Array.from({ length: 40 }, (_, index) => ({
      id: `n${index}`,
      kind: 'scenario' as const,
      text: '',
      position: at(0, index * 400),
    })),
    edges: [],
  };
  // The middle of the cards in canvas units lands in the middle of the pane.
  const centreOnScreen = (view: { x: number; y: number; zoom: number }, middle: { x: number; y: number }) => ({
    x: middle.x * view.zoom + view.x,
    y: middle.y * view.zoom + view.y,
  });

  it.each([
    { name: 'a small level, not enlarged', level: tree, zoom: 1, middle: at((680 + CARD_SIZE.width) / 2, 38) },
    { name: 'a level taller than the pane, still readable', level: tall, zoom: READABLE_ZOOM, middle: at(128, 7838) },
  ])('frames $name, centred in the pane', ({ level, zoom, middle }) => {
    const view = openingViewport(level, { width: 1600, height: 600 });
    expect(view.zoom).toBeCloseTo(zoom);
    const centre = centreOnScreen(view, middle);
    expect(centre.x).toBeCloseTo(800);
    expect(centre.y).toBeCloseTo(300);
  });

  it('opens an empty level, or a pane with no size yet, at the origin unscaled', () => {
    expect(openingViewport({ version: 1, nodes: [], edges: [] }, { width: 1000, height: 600 })).toEqual({
      x: 0,
      y: 0,
      zoom: 1,
    });
    expect(openingViewport(tree, { width: 0, height: 0 })).toEqual({ x: 0, y: 0, zoom: 1 });
  });
});
