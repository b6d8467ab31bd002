import { describe, expect, it } from 'vitest';
import { READABLE_ZOOM, readableFit, showsRect, viewAfterMove } from './chartView';

const pane = { width: 800, height: 420 };
const card = (x: number, y: number) => ({ x, y, width: 216, height: 104 });

describe('the chart’s view', () => {
  it('fits a chart that can be read whole, and shows the top of one that cannot at a readable size', () => {
    const small = { x: 0, y: 0, width: 496, height: 314 };
    const fitted = readableFit(small, pane);
    expect(fitted.zoom).toBeGreaterThanOrEqual(READABLE_ZOOM);
    expect(fitted.zoom).toBeLessThanOrEqual(1);
    expect(showsRect(fitted, pane, small)).toBe(true);

    const tall = { x: -140, y: 0, width: 496, height: 1_154 };
    const top = readableFit(tall, pane);
    expect(top.zoom).toBe(READABLE_ZOOM);
    expect(showsRect(top, pane, card(0, 0))).toBe(true);
    expect(showsRect(top, pane, card(0, 1_050))).toBe(false);
  });

  it('follows a moved card only out of sight: to the fit when that shows it, else to the card', () => {
    const bounds = { x: -140, y: 0, width: 496, height: 734 };
    const view = { x: 300, y: 30, zoom: 0.8 };
    expect(viewAfterMove(view, pane, card(0, 0), bounds)).toBeUndefined();
    const deep = card(0, 630);
    const followed = viewAfterMove(view, pane, deep, bounds)!;
    expect(showsRect(followed, pane, deep)).toBe(true);
    expect(followed.zoom).toBe(0.8);
  });
});
