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
import { useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { LuBoxes, LuMousePointer2, LuNetwork, LuUsers } from 'react-icons/lu';
import { EmptyState } from '../../shell/views/EmptyState';
import { errorMessage } from '../../shell/errorMessage';
import { chatScope } from '../scope';
import type { DerivedWorkspaceSnapshot } from '../types';
import { OrgChartCard, OrgGroupFrame } from './ChartNodes';
import { chartEdges, chartNodes, nodeUnderPointer, type ChartNode } from './chartNodes';
import { CreateGroupDialog } from './CreateGroupDialog';
import { GroupDrawingLayer } from './GroupDrawingLayer';
import { classifyDrawnRectangle, type CapturedChart, type GroupDraft, type GroupKind } from './groups';
import { layoutChart, type Rect } from './layout';
import { classifyMove } from './moves';
import { createOrganizationGroup, reparentOrganizationNode } from './operations';
import { useDarkDocument } from './useDarkDocument';

// Not "group": that name carries the canvas library's own frame styling.
const NODE_TYPES = { card: OrgChartCard, orgGroup: OrgGroupFrame };
const FIT_VIEW = { padding: 0.24, maxZoom: 1 };

export interface OrgChartCanvasProps {
  snapshot: DerivedWorkspaceSnapshot;
  onChanged: () => Promise<void> | void;
}

type Tool = 'move' | GroupKind;

interface PendingGroup {
  draft: Omit<GroupDraft, 'name'>;
  captured: CapturedChart;
  parentName: string | undefined;
}

function ChartSurface({ snapshot, onChanged }: OrgChartCanvasProps) {
  const flow = useReactFlow();
  const dark = useDarkDocument();
  const layout = useMemo(() => layoutChart(snapshot), [snapshot]);
  const chiefId = snapshot.workspace.chiefOfStaffId;
  const laidOutNodes = useMemo(() => chartNodes(layout, chiefId), [layout, chiefId]);
  const edges = useMemo(() => chartEdges(layout), [layout]);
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

  const onNodeDragStop = async (event: ReactMouseEvent | MouseEvent, node: ChartNode) => {
    const target = nodeUnderPointer({ x: event.clientX, y: event.clientY }, node.id);
    markDrop(node.id, undefined);
    setNodes(laidOutNodes);
    if (target === undefined) return;
    const move = classifyMove(snapshot, node.id, target);
    if (move.kind === 'refused') {
      setRefusal(move.sentence);
      return;
    }
    setBusy(true);
    try {
      await reparentOrganizationNode(node.id, target, chatScope(snapshot));
      setRefusal(undefined);
      await onChanged();
    } catch (failure) {
      setRefusal(errorMessage(failure));
    } finally {
      setBusy(false);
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
      </div>
      <section
        id="organization-chart"
        aria-label="Organization reporting hierarchy"
        aria-busy={busy}
        className="relative min-h-80 flex-1 overflow-hidden rounded-2xl border border-divider bg-content2/40"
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
          nodesDraggable={tool === 'move' && !pending && !busy}
          nodesConnectable={false}
          elementsSelectable
          deleteKeyCode={null}
          nodeDragThreshold={3}
          fitView
          fitViewOptions={FIT_VIEW}
          minZoom={0.1}
          maxZoom={1.5}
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
