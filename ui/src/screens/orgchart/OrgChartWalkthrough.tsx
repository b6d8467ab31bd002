import { Button, Modal, ModalBody, ModalContent, ModalFooter, ModalHeader } from '@heroui/react';
import { motion, useReducedMotion } from 'framer-motion';
import { useReducer, useRef, useState, type PointerEvent } from 'react';
import { LuBoxes, LuCircleCheck, LuMousePointer2, LuUsers } from 'react-icons/lu';
import type { Rect } from '../../areas/data/workspace/orgchart/layout';
import {
  ORG_WALKTHROUGH_STEPS,
  PRACTICE_LAYOUT,
  WALKTHROUGH_ADVICE,
  WALKTHROUGH_START,
  practiceRect,
  walkthroughReducer,
  type PracticeGesture,
  type PracticePoint,
} from './walkthrough';

export interface OrgChartWalkthroughProps {
  isOpen: boolean;
  onClose: () => void;
}

const percent = (rect: Rect) => ({
  left: `${rect.x}%`,
  top: `${rect.y}%`,
  width: `${rect.width}%`,
  height: `${rect.height}%`,
});

function PracticeFrame({ rect, kind, name }: { rect: Rect; kind: 'pod' | 'organization'; name: string }) {
  const pod = kind === 'pod';
  return (
    <motion.div
      initial={{ opacity: 0, scale: 0.96 }}
      animate={{ opacity: 1, scale: 1 }}
      className={`pointer-events-none absolute rounded-xl border-2 ${pod ? 'border-primary/50 bg-primary/5' : 'border-dashed border-secondary/60 bg-secondary/5'}`}
      style={percent(rect)}
    >
      <div className="flex items-center gap-1.5 px-2 pt-1 text-[11px] font-semibold text-foreground">
        {pod ? (
          <LuUsers aria-hidden className="size-3 text-primary" />
        ) : (
          <LuBoxes aria-hidden className="size-3 text-secondary" />
        )}
        {name}
        <span className="ml-auto rounded bg-default-100 px-1 text-[10px] font-normal text-default-600">
          {pod ? 'Pod' : 'Sub-org'}
        </span>
      </div>
    </motion.div>
  );
}

function PracticeCard({ id, rect, name, title }: { id: string; rect: Rect; name: string; title: string }) {
  return (
    <div
      id={id}
      className="pointer-events-none absolute flex items-center gap-2 rounded-lg border border-divider bg-content1 px-2 shadow-sm"
      style={percent(rect)}
    >
      <span
        aria-hidden
        className="flex size-7 shrink-0 items-center justify-center rounded-md bg-primary text-xs font-semibold text-primary-foreground"
      >
        {name[0]}
      </span>
      <span className="min-w-0">
        <span className="block truncate text-xs font-semibold text-foreground">{name}</span>
        <span className="block truncate text-[11px] text-default-500">{title}</span>
      </span>
    </div>
  );
}

/** The pointer tracing the current step's gesture, over and over. */
function GestureGuide({ step }: { step: number }) {
  const reduced = useReducedMotion();
  const { scout, morgan, pod, organization } = PRACTICE_LAYOUT;
  const path: [PracticePoint, PracticePoint] =
    step === 0
      ? [
          { x: scout.x - 3, y: scout.y - 5 },
          { x: scout.x + scout.width + 3, y: scout.y + scout.height + 4 },
        ]
      : step === 1
        ? [
            { x: organization.x + 1, y: pod.y - 4 },
            { x: pod.x + pod.width + 3, y: pod.y + pod.height + 3 },
          ]
        : [
            { x: scout.x + scout.width / 2, y: scout.y + scout.height / 2 },
            { x: morgan.x + morgan.width / 2, y: morgan.y + morgan.height / 2 },
          ];
  const [from, to] = path;
  const timing = { duration: 2.4, repeat: Infinity, repeatDelay: 0.6, ease: 'easeInOut' } as const;
  const pointer = reduced
    ? { left: `${to.x}%`, top: `${to.y}%` }
    : { left: [`${from.x}%`, `${to.x}%`], top: [`${from.y}%`, `${to.y}%`] };
  return (
    <div aria-hidden className="pointer-events-none absolute inset-0">
      {step < 2 && (
        <motion.div
          className="absolute rounded-lg border-2 border-dashed border-primary/60"
          style={{ left: `${from.x}%`, top: `${from.y}%` }}
          animate={
            reduced
              ? { width: `${to.x - from.x}%`, height: `${to.y - from.y}%` }
              : { width: ['0%', `${to.x - from.x}%`], height: ['0%', `${to.y - from.y}%`] }
          }
          transition={timing}
        />
      )}
      <motion.div className="absolute" animate={pointer} transition={timing}>
        <LuMousePointer2 className="size-5 fill-content1 text-foreground drop-shadow" />
      </motion.div>
    </div>
  );
}

/** The sample chart the steps are tried on; reports each gesture in percentages of its area. */
function PracticeChart({
  step,
  completed,
  onGesture,
}: {
  step: number;
  completed: boolean;
  onGesture: (gesture: PracticeGesture) => void;
}) {
  const area = useRef<HTMLDivElement>(null);
  const [start, setStart] = useState<PracticePoint>();
  const [current, setCurrent] = useState<PracticePoint>();
  const kind = ORG_WALKTHROUGH_STEPS[step]!.gesture;
  const { scout, morgan, pod, organization } = PRACTICE_LAYOUT;

  const at = (event: PointerEvent): PracticePoint => {
    const box = area.current!.getBoundingClientRect();
    return { x: ((event.clientX - box.left) / box.width) * 100, y: ((event.clientY - box.top) / box.height) * 100 };
  };
  const onScout = (point: PracticePoint | undefined) =>
    point !== undefined &&
    point.x >= scout.x &&
    point.x <= scout.x + scout.width &&
    point.y >= scout.y &&
    point.y <= scout.y + scout.height;
  const scoutRect: Rect =
    kind === 'drag' && start && current && onScout(start)
      ? { ...scout, x: scout.x + current.x - start.x, y: scout.y + current.y - start.y }
      : scout;
  const drawing = kind === 'rectangle' && start && current ? practiceRect(start, current) : undefined;
  const reportsToMorgan = step === 2 && completed;

  return (
    <div
      ref={area}
      id="org-walkthrough-practice"
      role="application"
      aria-label="Practice chart"
      className="relative h-72 w-full touch-none overflow-hidden rounded-xl border border-divider bg-content2/50 select-none"
      style={{ cursor: kind === 'rectangle' ? 'crosshair' : 'grab' }}
      onPointerDown={(event) => {
        if (event.button !== 0 || completed) return;
        event.currentTarget.setPointerCapture(event.pointerId);
        setStart(at(event));
        setCurrent(at(event));
      }}
      onPointerMove={(event) => {
        if (start) setCurrent(at(event));
      }}
      onPointerUp={(event) => {
        if (!start) return;
        const end = at(event);
        setStart(undefined);
        setCurrent(undefined);
        onGesture(kind === 'rectangle' ? { kind, rect: practiceRect(start, end) } : { kind, from: start, to: end });
      }}
    >
      <span className="pointer-events-none absolute top-2 right-3 text-[11px] font-medium tracking-wide text-default-400 uppercase">
        Practice chart
      </span>
      {(step > 1 || (step === 1 && completed)) && (
        <PracticeFrame rect={organization} kind="organization" name="Product" />
      )}
      {(step > 0 || completed) && <PracticeFrame rect={pod} kind="pod" name="Research" />}
      {reportsToMorgan && (
        <svg
          aria-hidden
          className="pointer-events-none absolute inset-0 size-full"
          viewBox="0 0 100 100"
          preserveAspectRatio="none"
        >
          <path
            d={`M ${morgan.x + morgan.width / 2} ${morgan.y + morgan.height} V 52 H ${scout.x + scout.width / 2} V ${scout.y}`}
            fill="none"
            className="stroke-success"
            strokeWidth={2}
            vectorEffect="non-scaling-stroke"
          />
        </svg>
      )}
      <PracticeCard id="org-walkthrough-morgan" rect={morgan} name="Morgan" title="Product lead" />
      <PracticeCard id="org-walkthrough-scout" rect={scoutRect} name="Scout" title="Researcher" />
      {drawing && (
        <div
          className="pointer-events-none absolute rounded-lg border-2 border-dashed border-primary bg-primary/10"
          style={percent(drawing)}
        />
      )}
      {!completed && !start && <GestureGuide step={step} />}
    </div>
  );
}

/** Three practice steps on a sample chart before the person changes their own. */
export function OrgChartWalkthrough({ isOpen, onClose }: OrgChartWalkthroughProps) {
  const [state, dispatch] = useReducer(walkthroughReducer, WALKTHROUGH_START);
  const step = ORG_WALKTHROUGH_STEPS[state.step]!;
  const last = state.step === ORG_WALKTHROUGH_STEPS.length - 1;

  return (
    <Modal isOpen={isOpen} onClose={onClose} size="2xl" placement="center" scrollBehavior="inside" hideCloseButton>
      <ModalContent>
        <div id="org-walkthrough" className="contents">
          <ModalHeader className="flex flex-col gap-1">Org chart walkthrough</ModalHeader>
          <ModalBody className="gap-4">
            <div>
              <p id="org-walkthrough-step" className="text-xs font-medium text-primary">
                Step {state.step + 1} of {ORG_WALKTHROUGH_STEPS.length}
              </p>
              <h3 className="mt-1 text-base font-semibold text-foreground">{step.title}</h3>
              <p className="mt-1 text-sm text-default-600">{step.instruction}</p>
            </div>
            <PracticeChart
              key={state.step}
              step={state.step}
              completed={state.completed}
              onGesture={(gesture) => dispatch({ type: 'attempt', gesture })}
            />
            <p
              id="org-walkthrough-feedback"
              role="status"
              className={`flex items-center gap-2 text-sm ${state.completed ? 'text-success-600 dark:text-success-400' : 'text-default-600'}`}
            >
              {state.completed && <LuCircleCheck aria-hidden className="size-4 shrink-0" />}
              {state.feedback}
            </p>
            {last && state.completed && <p className="text-sm text-default-500">{WALKTHROUGH_ADVICE}</p>}
          </ModalBody>
          <ModalFooter>
            <Button id="org-walkthrough-close" variant="light" onPress={onClose}>
              Close
            </Button>
            {!state.completed && (
              <Button id="org-walkthrough-show-result" variant="flat" onPress={() => dispatch({ type: 'showResult' })}>
                Show result
              </Button>
            )}
            {last ? (
              <Button id="org-walkthrough-open-chart" color="primary" onPress={onClose}>
                Open my chart
              </Button>
            ) : (
              <Button
                id="org-walkthrough-next"
                color="primary"
                isDisabled={!state.completed}
                onPress={() => dispatch({ type: 'next' })}
              >
                Next
              </Button>
            )}
          </ModalFooter>
        </div>
      </ModalContent>
    </Modal>
  );
}
