import { describe, expect, it } from 'vitest';
import type { BehaviorNode } from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import { droppedLink, framing, menuPlacement, menuPoint, toolbarParent } from './canvasPlaces';
import { READABLE_ZOOM } from './flowElements';

const PANE = { left: 100, top: 50, width: 800, height: 600 };

describe('the node menu', () => {
  it.each([
    ['where the pointer is', { x: 400, y: 300 }, { x: 300, y: 250 }],
    ['8 pixels in from the top left', { x: 90, y: 40 }, { x: 8, y: 8 }],
    ['with room for itself at the right and bottom', { x: 1000, y: 700 }, { x: 580, y: 360 }],
  ])('shows %s', (_, screen, at) => {
    expect(menuPoint(screen, PANE)).toEqual(at);
  });

  it.each([
    ['left', { x: -240, y: 50 }],
    ['right', { x: 440, y: 50 }],
    ['top', { x: 100, y: -210 }],
    ['bottom', { x: 100, y: 310 }],
  ] as const)('puts the card it adds on the %s of its card', (side, position) => {
    expect(menuPlacement({ x: 100, y: 50 }, side)).toEqual(position);
  });
});

describe('the toolbar', () => {
  const node = (kind: BehaviorNode['kind']): BehaviorNode => ({ id: kind, kind, text: '', position: { x: 0, y: 0 } });

  it.each([
    ['a scenario stands alone even below a selected scenario', 'scenario', node('scenario'), undefined],
    ['a decision goes below the selected scenario', 'decision', node('scenario'), 'scenario'],
    ['a response stands alone below a selected decision', 'response', node('decision'), undefined],
    ['a tool stands alone with nothing selected', 'tool', undefined, undefined],
  ] as const)('%s', (_, kind, selected, parent) => {
    expect(toolbarParent(kind, selected)).toBe(parent);
  });
});

describe('a line dropped on a card', () => {
  it('joins from where the drag began, or to it when the drag began at an input', () => {
    const from = { node: 'd', handle: 'no:left' };
    const over = { node: 'r', handle: 'in:top' };
    expect(droppedLink(from, over, false)).toEqual({
      source: 'd',
      sourceHandle: 'no:left',
      target: 'r',
      targetHandle: 'in:top',
    });
    expect(droppedLink({ node: 'r', handle: 'in:left' }, { node: 's', handle: null }, true)).toEqual({
      source: 's',
      sourceHandle: null,
      target: 'r',
      targetHandle: 'in:left',
    });
  });
});

describe('bringing a new card into sight', () => {
  const pane = { width: 800, height: 600 };
  const card = (x: number, y: number) => ({ x, y, width: 256, height: 200 });

  it('leaves the view alone when both cards are in sight', () => {
    expect(framing(card(400, 100), card(40, 100), { x: 0, y: 0, zoom: 1 }, pane)).toEqual({ kind: 'stay' });
  });

  it('pans to both cards when they fit at this zoom', () => {
    const move = framing(card(1200, 100), card(900, 100), { x: 0, y: 0, zoom: 1 }, pane);
    expect(move).toMatchObject({ kind: 'fit', viewport: { zoom: 1 } });
    if (move.kind !== 'fit') return;
    expect(900 + move.viewport.x).toBeGreaterThanOrEqual(0);
    expect(1456 + move.viewport.x).toBeLessThanOrEqual(pane.width);
  });

  it('zooms out no further than a readable zoom to show both', () => {
    const move = framing(card(1000, 100), card(0, 100), { x: 0, y: 0, zoom: 1 }, pane);
    expect(move).toMatchObject({ kind: 'fit' });
    if (move.kind === 'fit') expect(move.viewport.zoom).toBeGreaterThanOrEqual(READABLE_ZOOM);
  });

  it('centres the new card alone when both cannot be read at once', () => {
    expect(framing(card(3000, 100), card(0, 100), { x: 0, y: 0, zoom: 1 }, pane)).toEqual({
      kind: 'centre',
      x: 3128,
      y: 200,
      zoom: READABLE_ZOOM,
    });
  });
});
