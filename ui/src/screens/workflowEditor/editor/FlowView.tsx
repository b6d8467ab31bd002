import {
  ReactFlow,
  applyEdgeChanges,
  applyNodeChanges,
  type EdgeChange,
  type NodeChange,
  type ReactFlowProps,
} from '@xyflow/react';
import { startTransition, useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { BehaviorTree } from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import { flowElements, measuredPorts, type CardNode } from './flowElements';

/** The canvas's handlers the editor gives: made anew on each of its renders, handed on as ones that stay. */
export const FLOW_HANDLERS = [
  'isValidConnection',
  'onNodeClick',
  'onNodeDragStart',
  'onNodeDragStop',
  'onPaneClick',
  'onMoveStart',
  'onMoveEnd',
  'onConnect',
  'onConnectEnd',
  'onReconnect',
  'onDelete',
] as const;

export type FlowHandlers = Pick<ReactFlowProps<CardNode>, (typeof FLOW_HANDLERS)[number]>;

export interface FlowViewProps
  extends
    Omit<ReactFlowProps<CardNode>, 'nodes' | 'edges' | 'onNodesChange' | 'onEdgesChange' | keyof FlowHandlers>,
    Required<FlowHandlers> {
  tree: BehaviorTree;
  selected: string | null;
  editing: string | null;
  saving: boolean;
  onSelectCard: (id: string) => void;
}

/**
 * The flow itself. It keeps the canvas's own state (drag positions, measured
 * sizes, selected lines) between tree changes, so a drag redraws the flow and
 * the moving card, not the toolbar, the header or the chat beside it.
 */
export function FlowView({ tree, selected, editing, saving, onSelectCard, ...flowProps }: FlowViewProps) {
  const [live, setLive] = useState(() => ({
    tree,
    selected,
    editing,
    ...flowElements(tree, selected ?? undefined, editing ?? undefined),
  }));
  let shown = live;
  if (live.tree !== tree || live.selected !== selected || live.editing !== editing) {
    shown = { tree, selected, editing, ...flowElements(tree, selected ?? undefined, editing ?? undefined, live.nodes) };
    setLive(shown);
  }

  // The canvas stores its handlers and tells every part of it whenever one is
  // replaced: handlers made anew on each drag step, keystroke or drop would cost
  // a pass over every card, port and line each. It gets ones that stay and call the latest.
  const latest = useRef({ saving, onSelectCard, flowProps });
  useLayoutEffect(() => {
    latest.current = { saving, onSelectCard, flowProps };
  });
  const [handlers] = useState(
    () =>
      Object.fromEntries(
        FLOW_HANDLERS.map((name) => [
          name,
          (...args: unknown[]) => (latest.current.flowProps[name] as (...passed: unknown[]) => unknown)(...args),
        ]),
      ) as Required<FlowHandlers>,
  );
  const onNodesChange = useCallback((changes: NodeChange<CardNode>[]) => {
    if (latest.current.saving) return;
    const moved = changes.filter((change) => change.type === 'position' || change.type === 'dimensions');
    if (moved.length > 0)
      setLive((state) => ({ ...state, nodes: measuredPorts(applyNodeChanges(moved, state.nodes)) }));
    // Pressing a card selects it as its drag starts: the editor around the canvas
    // follows as a transition, so the first steps of the drag are not held up by it.
    for (const change of changes)
      if (change.type === 'select' && change.selected) {
        const { id } = change;
        startTransition(() => latest.current.onSelectCard(id));
      }
  }, []);
  const onEdgesChange = useCallback((changes: EdgeChange[]) => {
    const selections = changes.filter((change) => change.type === 'select');
    if (selections.length > 0) setLive((state) => ({ ...state, edges: applyEdgeChanges(selections, state.edges) }));
  }, []);

  return (
    <ReactFlow
      {...flowProps}
      {...handlers}
      nodes={shown.nodes}
      edges={shown.edges}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
    />
  );
}
