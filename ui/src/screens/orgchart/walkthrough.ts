// The practice walkthrough: three gestures tried on a small sample chart
// before the person changes their own. Positions are percentages of the
// practice area, so the sample scales with the dialog.
import type { ChatScope } from '../../areas/data/journal/records';
import type { Rect } from '../../areas/data/workspace/orgchart/layout';

export interface PracticePoint {
  x: number;
  y: number;
}

export const PRACTICE_LAYOUT = {
  scout: { x: 12, y: 55, width: 35, height: 22 },
  morgan: { x: 65, y: 28, width: 30, height: 22 },
  pod: { x: 8, y: 31, width: 43, height: 53 },
  organization: { x: 4, y: 8, width: 51, height: 84 },
} as const satisfies Record<string, Rect>;

/** What the person did on the practice chart, in percentages of its area. */
export type PracticeGesture =
  { kind: 'rectangle'; rect: Rect } | { kind: 'drag'; from: PracticePoint; to: PracticePoint };

export interface WalkthroughStep {
  title: string;
  instruction: string;
  result: string;
  retry: string;
  gesture: PracticeGesture['kind'];
  succeeds: (gesture: PracticeGesture) => boolean;
}

export const PRACTICE_FEEDBACK = 'Practice with these sample cards.';
export const WALKTHROUGH_ADVICE = 'On your chart, choose Ask Chief of Staff for help with your organization.';

const contains = (rect: Rect, point: PracticePoint) =>
  point.x >= rect.x && point.x <= rect.x + rect.width && point.y >= rect.y && point.y <= rect.y + rect.height;

const centreOf = (rect: Rect): PracticePoint => ({ x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 });

const { scout, morgan, pod } = PRACTICE_LAYOUT;

export const ORG_WALKTHROUGH_STEPS: readonly WalkthroughStep[] = [
  {
    title: 'Create a pod',
    instruction: 'Draw a rectangle around Scout. In your chart, choose Draw pod and give the pod a name.',
    result: 'The Research pod now has a #research channel.',
    retry: 'Include the center of Scout’s card in your rectangle.',
    gesture: 'rectangle',
    succeeds: (gesture) =>
      gesture.kind === 'rectangle' &&
      gesture.rect.width > 2 &&
      gesture.rect.height > 2 &&
      contains(gesture.rect, centreOf(scout)),
  },
  {
    title: 'Nest a pod in a sub-organization',
    instruction: 'Draw a rectangle around the entire Research pod. In your chart, use Draw sub-organization.',
    result: 'The Product sub-organization now contains Research and its members.',
    retry: 'Start outside the Research frame and enclose all four corners.',
    gesture: 'rectangle',
    succeeds: (gesture) =>
      gesture.kind === 'rectangle' &&
      contains(gesture.rect, { x: pod.x, y: pod.y }) &&
      contains(gesture.rect, { x: pod.x + pod.width, y: pod.y + pod.height }),
  },
  {
    title: 'Change a reporting line',
    instruction: 'With Move selected, drag Scout’s card onto Morgan’s card to make Morgan the manager.',
    result: 'Scout now reports to Morgan.',
    retry: 'Pick up Scout’s card and release it on Morgan’s card.',
    gesture: 'drag',
    succeeds: (gesture) => gesture.kind === 'drag' && contains(scout, gesture.from) && contains(morgan, gesture.to),
  },
];

export interface WalkthroughState {
  step: number;
  completed: boolean;
  feedback: string;
}

export type WalkthroughAction =
  { type: 'attempt'; gesture: PracticeGesture } | { type: 'showResult' } | { type: 'next' };

export const WALKTHROUGH_START: WalkthroughState = { step: 0, completed: false, feedback: PRACTICE_FEEDBACK };

export function walkthroughReducer(state: WalkthroughState, action: WalkthroughAction): WalkthroughState {
  const step = ORG_WALKTHROUGH_STEPS[state.step]!;
  switch (action.type) {
    case 'attempt':
      if (state.completed) return state;
      return step.succeeds(action.gesture)
        ? { ...state, completed: true, feedback: step.result }
        : { ...state, feedback: step.retry };
    case 'showResult':
      return { ...state, completed: true, feedback: step.result };
    case 'next':
      if (!state.completed || state.step === ORG_WALKTHROUGH_STEPS.length - 1) return state;
      return { step: state.step + 1, completed: false, feedback: PRACTICE_FEEDBACK };
  }
}

/** Where closing the walkthrough is remembered, once per workspace and person. */
export function walkthroughStorageKey(scope: ChatScope): string {
  return `brivet.org-chart.walkthrough.v1:${JSON.stringify(scope)}`;
}

/** The rectangle between two points of the practice area, in its percentages. */
export function practiceRect(start: PracticePoint, end: PracticePoint): Rect {
  return {
    x: Math.min(start.x, end.x),
    y: Math.min(start.y, end.y),
    width: Math.abs(end.x - start.x),
    height: Math.abs(end.y - start.y),
  };
}
