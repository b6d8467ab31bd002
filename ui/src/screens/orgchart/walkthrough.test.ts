import { describe, expect, it } from 'vitest';
import {
  ORG_WALKTHROUGH_STEPS,
  PRACTICE_FEEDBACK,
  WALKTHROUGH_START,
  walkthroughReducer,
  walkthroughStorageKey,
  type PracticeGesture,
  type WalkthroughState,
} from './walkthrough';

const rectangle = (x: number, y: number, width: number, height: number): PracticeGesture => ({
  kind: 'rectangle',
  rect: { x, y, width, height },
});
const drag = (from: [number, number], to: [number, number]): PracticeGesture => ({
  kind: 'drag',
  from: { x: from[0], y: from[1] },
  to: { x: to[0], y: to[1] },
});

describe('the practice steps', () => {
  // Scout's centre is (29.5, 66); the pod spans (8, 31) to (51, 84); Morgan spans (65, 28) to (95, 50).
  const cases: [step: number, gesture: PracticeGesture, succeeds: boolean][] = [
    [0, rectangle(20, 60, 20, 10), true],
    [0, rectangle(29, 65, 1, 10), false], // too thin, though over the centre
    [0, rectangle(30, 67, 20, 10), false], // misses the centre
    [0, drag([29, 66], [80, 40]), false],
    [1, rectangle(5, 30, 50, 56), true],
    [1, rectangle(8, 31, 43, 53), true], // the corners themselves count
    [1, rectangle(10, 30, 50, 56), false], // cuts the left edge
    [2, drag([20, 60], [70, 40]), true],
    [2, drag([60, 20], [70, 40]), false], // not started on Scout
    [2, drag([20, 60], [60, 40]), false], // released beside Morgan
    [2, rectangle(0, 0, 100, 100), false],
  ];
  it.each(cases)('step %i: %j succeeds %s', (step, gesture, succeeds) => {
    expect(ORG_WALKTHROUGH_STEPS[step]!.succeeds(gesture)).toBe(succeeds);
  });
});

describe('the walkthrough', () => {
  it('answers a miss with the retry, a success with the result, and advances only when done', () => {
    const [first, second] = ORG_WALKTHROUGH_STEPS;
    let state: WalkthroughState = walkthroughReducer(WALKTHROUGH_START, { type: 'next' });
    expect(state).toEqual({ step: 0, completed: false, feedback: PRACTICE_FEEDBACK });
    state = walkthroughReducer(state, { type: 'attempt', gesture: rectangle(80, 10, 5, 5) });
    expect(state.feedback).toBe('Include the center of Scout’s card in your rectangle.');
    state = walkthroughReducer(state, { type: 'attempt', gesture: rectangle(20, 60, 20, 10) });
    expect(state).toEqual({ step: 0, completed: true, feedback: first!.result });
    // A later miss does not take a success back.
    expect(walkthroughReducer(state, { type: 'attempt', gesture: rectangle(80, 10, 5, 5) })).toBe(state);
    state = walkthroughReducer(state, { type: 'next' });
    expect(state).toEqual({ step: 1, completed: false, feedback: PRACTICE_FEEDBACK });
    state = walkthroughReducer(state, { type: 'showResult' });
    expect(state.feedback).toBe(second!.result);
    state = walkthroughReducer(walkthroughReducer(state, { type: 'next' }), { type: 'showResult' });
    expect(state).toEqual({ step: 2, completed: true, feedback: 'Scout now reports to Morgan.' });
    expect(walkthroughReducer(state, { type: 'next' })).toBe(state);
  });

  it('is remembered per workspace scope', () => {
    expect(walkthroughStorageKey({ workspaceId: 'w', userId: 'u', apiOrigin: 'https://a.example' })).toBe(
      'brivet.org-chart.walkthrough.v1:{"workspaceId":"w","userId":"u","apiOrigin":"https://a.example"}',
    );
  });
});
