import '@xyflow/react/dist/style.css';
import { Button, ButtonGroup } from '@heroui/react';
import {
  Background,
  Controls,
  ReactFlow,
  ReactFlowProvider,
  applyNodeChanges,
  useReactFlow,
  type NodeChange,
} from '@xyflow/react';
import {
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { LuBoxes, LuGraduationCap, LuMousePointer2, LuNetwork, LuUsers } from 'react-icons/lu';
import { readProfile } from '../../areas/data/media';
import { profileKey } from '../../areas/data/media/profileRecord';
import { readStoredJson, writeStoredJson } from '../../kit/storage';
import { EmptyState } from '../../kit/views/EmptyState';
import { errorMessage } from '../../kit/errorMessage';
import { chatScope } from '../../areas/data/workspace/scope';
import type { DerivedWorkspaceSnapshot, OrganizationGroup } from '../../areas/data/workspace/types';
import { OrgChartCard, OrgGroupFrame } from './ChartNodes';
import { MAX_ZOOM, MIN_ZOOM, chartBounds, readableFit, viewAfterMove, type PaneSize } from './chartView';
import { chartEdges, chartNodes, nodeUnderPointer, type ChartNode } from './chartNodes';
import { CreateGroupDialog } from './CreateGroupDialog';
import { GroupDrawingLayer } from './GroupDrawingLayer';
import { NOTICE_FIT_VIEW, NOTICE_MS, chiefGroupOutsideView, gainedGroups, groupCreationNotice } from './groupNotice';
import { ARROW_KEYS, nearestInDirection, type ArrowDirection } from './keyboardMove';
import {
  classifyDrawnRectangle,
  type CapturedChart,
  type GroupDraft,
  type GroupKind,
} from '../../areas/data/workspace/orgchart/groups';
import { layoutChart, type ChartLayout, type Rect } from '../../areas/data/workspace/orgchart/layout';
import { classifyMove } from '../../areas/data/workspace/orgchart/moves';
import { createOrganizationGroup, reparentOrganizationNode } from '../../areas/data/workspace/orgchart/operations';
import { OrgChartWalkthrough } from './OrgChartWalkthrough';
import { useDarkDocument } from '../../kit/useDarkDocument';
import { walkthroughStorageKey } from './walkthrough';

// Not "group": that name carries the canvas library's own frame styling.
const NODE_TYPES = { card: OrgChartCard, orgGroup: OrgGroupFrame };
// Where a card carried from the keyboard sits over its drop target: offset, so both stay readable.
const CARRY_OFFSET = 28;
const KEYBOARD_HELP =
  'Press Enter or Space to pick up this card, then the arrow keys to choose a manager or group, Enter or Space to drop it and Escape to cancel.';
const ARIA_LABELS = { 'node.a11yDescription.default': KEYBOARD_HELP };

export interface OrgChartCanvasProps {
  snapshot: DerivedWorkspaceSnapshot;
  onChanged: () => Promise<void> | void;
}

type Tool = 'move' | GroupKind;

interface Picked {
  id: string;
  targetId: string | undefined;
}

interface Notice {
  text: string;
  gained: OrganizationGroup[];
  laidOut: ChartLayout['groups'];
}

interface PendingGroup {
  draft: Omit<GroupDraft, 'name'>;
  captured: CapturedChart;
  parentName: string | undefined;
}

function ChartSurface({ snapshot, onChanged }: OrgChartCanvasProps) {
  const flow = useReactFlow();
  const dark = useDarkDocument();
  const scope = chatScope(snapshot);
  const layout = useMemo(() => layoutChart(snapshot), [snapshot]);
  const chiefId = snapshot.workspace.chiefOfStaffId;
  const laidOutNodes = useMemo(() => {
    const avatarScope = chatScope(snapshot);
    return chartNodes(layout, chiefId, (entry) => readProfile(profileKey(avatarScope, entry.id)).avatar);
  }, [layout, chiefId, snapshot]);
  const edges = useMemo(() => chartEdges(layout), [layout]);
  const latestLayout = useRef(layout);
  useEffect(() => {
    latestLayout.current = layout;
  }, [layout]);
  // Nodes follow the layout; between layouts they carry drag positions and drop marks.
  const [drawn, setDrawn] = useState({ source: laidOutNodes, nodes: laidOutNodes });
  if (drawn.source !== laidOutNodes) setDrawn({ source: laidOutNodes, nodes: laidOutNodes });
  const nodes = drawn.source === laidOutNodes ? drawn.nodes : laidOutNodes;
  const setNodes = (update: ChartNode[] | ((current: ChartNode[]) => ChartNode[])) =>
    setDrawn((state) => ({ ...state, nodes: typeof update === 'function' ? update(state.nodes) : update }));
  const [tool, setTool] = useState<Tool>('move');
  const [pending, setPending] = useState<PendingGroup>();
  const [busy, setBusy] = useState(false);
  const [refusal, setRefusal] = useState<string>();
  const dragTarget = useRef<string | undefined>(undefined);
  const section = useRef<HTMLElement>(null);
  const [picked, setPicked] = useState<Picked>();
  const [announcement, setAnnouncement] = useState('');
  const [walkthroughOpen, setWalkthroughOpen] = useState(
    () => readStoredJson<boolean>(walkthroughStorageKey(scope), false) !== true,
  );
  const closeWalkthrough = () => {
    writeStoredJson(walkthroughStorageKey(scope), true);
    setWalkthroughOpen(false);
  };

  // A group that appears (drawn here, or made by the Chief of Staff) is announced.
  const [seen, setSeen] = useState({ workspaceId: snapshot.workspace.id, groups: snapshot.organizationGroups });
  const [notice, setNotice] = useState<Notice>();
  if (seen.groups !== snapshot.organizationGroups || seen.workspaceId !== snapshot.workspace.id) {
    setSeen({ workspaceId: snapshot.workspace.id, groups: snapshot.organizationGroups });
    const gained =
      seen.workspaceId === snapshot.workspace.id ? gainedGroups(seen.groups, snapshot.organizationGroups) : [];
    const text = groupCreationNotice(gained, snapshot.conversations);
    if (text !== undefined) setNotice({ text, gained, laidOut: layout.groups });
  }
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(undefined), NOTICE_MS);
    // Wait a frame, so the new frames are on the canvas before the view moves to them.
    const frame = requestAnimationFrame(() => {
      const pane = section.current?.querySelector('.react-flow');
      if (!pane) return;
      const { x, y, zoom } = flow.getViewport();
      const view = { x: -x / zoom, y: -y / zoom, width: pane.clientWidth / zoom, height: pane.clientHeight / zoom };
      if (chiefGroupOutsideView(notice.gained, notice.laidOut, view)) void flow.fitView(NOTICE_FIT_VIEW);
    });
    return () => {
      clearTimeout(timer);
      cancelAnimationFrame(frame);
    };
  }, [notice, flow]);

  const paneSize = (): PaneSize | undefined => {
    const pane = section.current?.querySelector('.react-flow');
    return pane ? { width: pane.clientWidth, height: pane.clientHeight } : undefined;
  };

  // Opened, the chart is fitted as far as its titles stay readable.
  const fitOnOpen = () => {
    const bounds = chartBounds(latestLayout.current);
    const pane = paneSize();
    if (bounds && pane) void flow.setViewport(readableFit(bounds, pane));
  };

  // A moved card or frame is laid out again where its new place is, which may
  // lie outside the view: the view follows it there.
  const followMoved = (id: string) => {
    requestAnimationFrame(() => {
      const { members, groups } = latestLayout.current;
      const moved =
        members.find((member) => member.entry.id === id)?.bounds ??
        groups.find((group) => group.group.id === id)?.bounds;
      const bounds = chartBounds(latestLayout.current);
      const pane = paneSize();
      if (!moved || !bounds || !pane) return;
      const next = viewAfterMove(flow.getViewport(), pane, moved, bounds);
      if (next) void flow.setViewport(next, { duration: 200 });
    });
  };

  const markDrop = (draggedId: string, targetId: string | undefined) => {
    dragTarget.current = targetId;
    const verdict = targetId === undefined ? undefined : classifyMove(snapshot, draggedId, targetId);
    setNodes((current) =>
      current.map((node) => {
        const drop = node.id === targetId && verdict ? (verdict.kind === 'refused' ? 'invalid' : 'valid') : undefined;
        return node.data.drop === drop ? node : ({ ...node, data: { ...node.data, drop } } as ChartNode);
      }),
    );
  };

  const onNodeDrag = (event: ReactMouseEvent | MouseEvent, node: ChartNode) => {
    const target = nodeUnderPointer({ x: event.clientX, y: event.clientY }, node.id);
    if (target !== dragTarget.current) markDrop(node.id, target);
  };

  /** Drops a card or group onto a target, by pointer or keyboard alike. */
  const moveNode = async (id: string, target: string) => {
    const move = classifyMove(snapshot, id, target);
    if (move.kind === 'refused') {
      setRefusal(move.sentence);
      setAnnouncement(move.sentence);
      return;
    }
    setBusy(true);
    try {
      await reparentOrganizationNode(id, target, chatScope(snapshot));
      setRefusal(undefined);
      await onChanged();
      followMoved(id);
    } catch (failure) {
      setRefusal(errorMessage(failure));
      setAnnouncement(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const onNodeDragStop = async (event: ReactMouseEvent | MouseEvent, node: ChartNode) => {
    const target = nodeUnderPointer({ x: event.clientX, y: event.clientY }, node.id);
    markDrop(node.id, undefined);
    setNodes(laidOutNodes);
    if (target === undefined) return;
    await moveNode(node.id, target);
  };

  const nodeName = (id: string) => {
    const node = laidOutNodes.find((candidate) => candidate.id === id);
    if (!node) return id;
    return node.type === 'card' ? node.data.entry.displayName : node.data.group.name;
  };

  /** Shows the carried node over its target, or back in its place. */
  const carry = (id: string, targetId: string | undefined) => {
    const target = laidOutNodes.find((node) => node.id === targetId);
    const verdict = targetId === undefined ? undefined : classifyMove(snapshot, id, targetId);
    setNodes(
      laidOutNodes.map((node): ChartNode => {
        if (node.id === id) {
          const position = target
            ? { x: target.position.x + CARRY_OFFSET, y: target.position.y + CARRY_OFFSET }
            : node.position;
          return { ...node, position, zIndex: 2000, data: { ...node.data, picked: true } } as ChartNode;
        }
        if (node.id !== targetId || !verdict) return node;
        return { ...node, data: { ...node.data, drop: verdict.kind === 'refused' ? 'invalid' : 'valid' } } as ChartNode;
      }),
    );
    if (targetId === undefined) return;
    setAnnouncement(
      verdict?.kind === 'refused' ? `${nodeName(targetId)}: ${verdict.sentence}` : `Drop on ${nodeName(targetId)}.`,
    );
  };

  const putDown = (focusId: string | undefined) => {
    setPicked(undefined);
    setNodes(laidOutNodes);
    if (focusId === undefined) return;
    // The carried node is drawn again in its place; keep the keyboard on it.
    requestAnimationFrame(() =>
      section.current?.querySelector<HTMLElement>(`.react-flow__node[data-id="${CSS.escape(focusId)}"]`)?.focus(),
    );
  };

  // Captured before the canvas's own node handling: there, Enter selects and the arrows nudge.
  const onKeyDownCapture = (event: ReactKeyboardEvent) => {
    const element = event.target as HTMLElement;
    if (!element.classList.contains('react-flow__node')) return;
    const id = element.dataset.id;
    if (id === undefined || event.nativeEvent.isComposing || event.altKey || event.ctrlKey || event.metaKey) return;
    const select = event.key === 'Enter' || event.key === ' ';
    if (!picked) {
      if (!select || tool !== 'move' || pending || busy) return;
      event.preventDefault();
      event.stopPropagation();
      setPicked({ id, targetId: undefined });
      carry(id, undefined);
      setAnnouncement(
        `Picked up ${nodeName(id)}. Use the arrow keys to choose a manager or group, Enter or Space to drop, Escape to cancel.`,
      );
      return;
    }
    if (ARROW_KEYS.includes(event.key)) {
      event.preventDefault();
      event.stopPropagation();
      const from = laidOutNodes.find((node) => node.id === (picked.targetId ?? picked.id))!;
      const placed = laidOutNodes.map((node) => ({
        id: node.id,
        bounds: { x: node.position.x, y: node.position.y, width: node.width ?? 0, height: node.height ?? 0 },
      }));
      const fromBounds = placed.find((node) => node.id === from.id)!.bounds;
      const next = nearestInDirection(placed, fromBounds, event.key as ArrowDirection, new Set([picked.id]));
      if (next === undefined) return;
      setPicked({ id: picked.id, targetId: next });
      carry(picked.id, next);
    } else if (select) {
      event.preventDefault();
      event.stopPropagation();
      const { id: movedId, targetId } = picked;
      putDown(movedId);
      if (targetId === undefined) {
        setAnnouncement(`${nodeName(movedId)} stays where it was.`);
        return;
      }
      void moveNode(movedId, targetId);
    } else if (event.key === 'Escape' || event.key === 'Tab') {
      // Tab moves on and leaves the card behind; Escape keeps the keyboard on it.
      const escape = event.key === 'Escape';
      if (escape) {
        event.preventDefault();
        event.stopPropagation();
      }
      putDown(escape ? picked.id : undefined);
      setAnnouncement(`${nodeName(picked.id)} stays where it was.`);
    }
  };

  const onDrawn = (screen: Rect) => {
    if (tool === 'move') return;
    const topLeft = flow.screenToFlowPosition({ x: screen.x, y: screen.y });
    const bottomRight = flow.screenToFlowPosition({ x: screen.x + screen.width, y: screen.y + screen.height });
    const rectangle = {
      x: topLeft.x,
      y: topLeft.y,
      width: bottomRight.x - topLeft.x,
      height: bottomRight.y - topLeft.y,
    };
    const draft = classifyDrawnRectangle(layout, rectangle, tool);
    const parentName = snapshot.organizationGroups.find((group) => group.id === draft.parentId)?.name;
    setPending({ draft, captured: { scope: chatScope(snapshot), groups: snapshot.organizationGroups }, parentName });
    setTool('move');
  };

  const create = async (name: string) => {
    if (!pending) return;
    await createOrganizationGroup({ ...pending.draft, name }, pending.captured);
    setPending(undefined);
    setRefusal(undefined);
    await onChanged();
  };

  const toggle = (next: GroupKind) => setTool((current) => (current === next ? 'move' : next));

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="flex flex-wrap items-center gap-3">
        <ButtonGroup size="sm" variant="flat" aria-label="Chart tools">
          <Button
            id="org-tool-move"
            aria-pressed={tool === 'move'}
            color={tool === 'move' ? 'primary' : 'default'}
            startContent={<LuMousePointer2 aria-hidden className="size-4" />}
            onPress={() => setTool('move')}
          >
            Move
          </Button>
          <Button
            id="org-tool-pod"
            aria-pressed={tool === 'pod'}
            color={tool === 'pod' ? 'primary' : 'default'}
            startContent={<LuUsers aria-hidden className="size-4" />}
            onPress={() => toggle('pod')}
          >
            Draw pod
          </Button>
          <Button
            id="org-tool-organization"
            aria-pressed={tool === 'organization'}
            color={tool === 'organization' ? 'primary' : 'default'}
            startContent={<LuBoxes aria-hidden className="size-4" />}
            onPress={() => toggle('organization')}
          >
            Draw sub-organization
          </Button>
        </ButtonGroup>
        <Button
          id="org-tool-walkthrough"
          size="sm"
          variant="light"
          startContent={<LuGraduationCap aria-hidden className="size-4" />}
          onPress={() => setWalkthroughOpen(true)}
        >
          Walkthrough
        </Button>
      </div>
      <section
        ref={section}
        id="organization-chart"
        aria-label="Organization reporting hierarchy"
        aria-busy={busy}
        className="relative min-h-80 flex-1 overflow-hidden rounded-2xl border border-divider bg-content2/40"
        onKeyDownCapture={onKeyDownCapture}
      >
        <ReactFlow<ChartNode>
          nodes={nodes}
          edges={edges}
          nodeTypes={NODE_TYPES}
          colorMode={dark ? 'dark' : 'light'}
          onNodesChange={(changes: NodeChange<ChartNode>[]) =>
            setNodes((current) => applyNodeChanges(changes, current))
          }
          onNodeDrag={onNodeDrag}
          onNodeDragStop={(event, node) => void onNodeDragStop(event, node)}
          nodesDraggable={tool === 'move' && !pending && !busy && !picked}
          nodesConnectable={false}
          elementsSelectable
          deleteKeyCode={null}
          ariaLabelConfig={ARIA_LABELS}
          nodeDragThreshold={3}
          onInit={fitOnOpen}
          minZoom={MIN_ZOOM}
          maxZoom={MAX_ZOOM}
          proOptions={{ hideAttribution: true }}
          className="!bg-transparent"
        >
          <Background gap={20} size={1} />
          <Controls showInteractive={false} position="bottom-right" />
        </ReactFlow>
        {layout.members.length <= 1 && layout.groups.length === 0 && (
          <EmptyState
            icon={<LuNetwork />}
            title="Only you are on the chart"
            className="pointer-events-none absolute inset-x-0 bottom-6"
          >
            Create a Brivet or ask the Chief of Staff to add people; they appear here under their managers.
          </EmptyState>
        )}
        {(picked || notice) && (
          <div className="pointer-events-none absolute inset-x-0 top-3 z-10 flex flex-col items-center gap-2 px-6">
            {notice && (
              <div
                id="org-chart-notice"
                role="status"
                className="flex max-w-full items-center gap-2 rounded-xl border border-success/30 bg-content1 px-4 py-2 text-sm text-foreground shadow-lg"
              >
                <LuUsers aria-hidden className="size-4 shrink-0 text-success" />
                {notice.text}
              </div>
            )}
            {picked && (
              <p
                id="org-chart-keyboard-hint"
                className="rounded-lg bg-content1 px-3 py-1.5 text-xs text-default-600 shadow-md"
              >
                Moving {nodeName(picked.id)}. Arrow keys choose where, Enter drops, Esc cancels.
              </p>
            )}
          </div>
        )}
        <p aria-live="polite" className="sr-only">
          {announcement}
        </p>
        {tool !== 'move' && (
          <GroupDrawingLayer
            kindLabel={tool === 'pod' ? 'pod' : 'sub-organization'}
            onDrawn={onDrawn}
            onCancel={() => setTool('move')}
          />
        )}
      </section>
      {refusal && (
        <p id="org-chart-error" role="alert" className="text-sm text-danger">
          {refusal}
        </p>
      )}
      {pending && (
        <CreateGroupDialog
          kind={pending.draft.kind}
          parentName={pending.parentName}
          memberCount={pending.draft.memberIds.length}
          groupCount={pending.draft.childGroupIds.length}
          onCreate={create}
          onClose={() => setPending(undefined)}
        />
      )}
      {walkthroughOpen && <OrgChartWalkthrough isOpen onClose={closeWalkthrough} />}
    </div>
  );
}

/** The organization chart: cards, reporting lines and group frames, with moving and drawing. */
export function OrgChartCanvas(props: OrgChartCanvasProps) {
  return (
    <ReactFlowProvider>
      <ChartSurface {...props} />
    </ReactFlowProvider>
  );
}
