import { Button } from '@heroui/react';
import {
  Background,
  Controls,
  ReactFlow,
  ReactFlowProvider,
  applyEdgeChanges,
  applyNodeChanges,
  getViewportForBounds,
  useReactFlow,
  type Connection,
  type Edge,
  type EdgeChange,
  type FinalConnectionState,
  type NodeChange,
  type ReactFlowProps,
  type Viewport,
} from '@xyflow/react';
import {
  memo,
  startTransition,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { LuCircleHelp, LuFlag, LuLink, LuMessageSquareText, LuPencil, LuWorkflow, LuWrench } from 'react-icons/lu';
import { readStoredJson, writeStoredJson } from '../../../kit/storage';
import { usePersistedState } from '../../../kit/usePersistedState';
import { EmptyState } from '../../../kit/views/EmptyState';
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../../areas/data/workspace/types';
import type {
  BehaviorNodeKind,
  BehaviorTree,
  ConnectionSide,
} from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import type { ChiefAgentReply } from '../chief/chiefAgent';
import { WorkflowChiefChat } from '../chief/WorkflowChiefChat';
import { useDarkDocument } from '../../../kit/useDarkDocument';
import {
  CARD_SIZE,
  OPENING_FIT,
  READABLE_ZOOM,
  flowElements,
  measuredPorts,
  openingViewport,
  type CardNode,
  type Port,
} from './flowElements';
import { NodeMenu } from './NodeMenu';
import {
  addNode,
  connect,
  moveNodes,
  parseHandle,
  reconnect,
  removeElements,
  linkProblem,
  editNode,
  type Branch,
} from './treeEdits';
import { CardActionsContext, WorkflowNodeCard, type CardActions } from './WorkflowNodeCard';

const NODE_TYPES = { card: WorkflowNodeCard };
const FIT_LATER = { padding: 0.3, minZoom: READABLE_ZOOM, maxZoom: 1, duration: 200 };
// The zoom control's "Fit View" frames the level as an opening does.
const FIT_VIEW = { ...OPENING_FIT, duration: 200 };
const MIN_ZOOM = 0.2;
// A new card opens for editing: taller than a card at rest.
const EDITING_CARD = { width: CARD_SIZE.width, height: 200 };
const PRO_OPTIONS = { hideAttribution: true };
const DELETE_KEYS = ['Backspace', 'Delete'];

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

interface Menu {
  parent: string;
  incoming: boolean;
  branch: Branch | undefined;
  side: ConnectionSide;
  at: { x: number; y: number };
  position: { x: number; y: number };
}

export interface WorkflowCanvasProps {
  levelKey: string;
  brivet: BrivetConfiguration;
  snapshot: Pick<WorkspaceSnapshot, 'workspace' | 'me'>;
  tree: BehaviorTree;
  saving: boolean;
  onChange: (next: BehaviorTree | ((current: BehaviorTree) => BehaviorTree)) => void;
  onApply: (tree: BehaviorTree) => void;
  onEnterLinked: (pointerId: string) => void;
  onError: (sentence: string) => void;
  agentReply: ChiefAgentReply;
  header: (showPrompt: boolean, togglePrompt: () => void) => ReactNode;
  preview: ReactNode;
}

const TOOLBAR: { kind: BehaviorNodeKind; id: string; icon: ReactNode; label: string }[] = [
  { kind: 'scenario', id: 'workflow-add-scenario', icon: <LuFlag aria-hidden className="size-4" />, label: 'Scenario' },
  {
    kind: 'decision',
    id: 'workflow-add-decision',
    icon: <LuCircleHelp aria-hidden className="size-4" />,
    label: 'Decision',
  },
  {
    kind: 'response',
    id: 'workflow-add-response',
    icon: <LuMessageSquareText aria-hidden className="size-4" />,
    label: 'What to say',
  },
  { kind: 'tool', id: 'workflow-add-tool', icon: <LuWrench aria-hidden className="size-4" />, label: 'Call a tool' },
  {
    kind: 'pointer',
    id: 'workflow-add-pointer',
    icon: <LuLink aria-hidden className="size-4" />,
    label: 'Linked behavior',
  },
];

interface EditorToolbarProps {
  saving: boolean;
  /** The selected linked behavior, which the toolbar offers to open. */
  pointerId: string | undefined;
  onAdd: (kind: BehaviorNodeKind) => void;
  onEnterLinked: (pointerId: string) => void;
}

/** The add buttons above the canvas: drawn again only when saving or the selected linked behavior changes. */
const EditorToolbar = memo(function EditorToolbar({ saving, pointerId, onAdd, onEnterLinked }: EditorToolbarProps) {
  return (
    <div
      role="toolbar"
      aria-label="Add to the behavior tree"
      className="flex shrink-0 flex-wrap items-center gap-2 border-b border-divider px-6 py-2"
    >
      {TOOLBAR.map((entry) => (
        <Button
          key={entry.kind}
          id={entry.id}
          size="sm"
          variant="flat"
          isDisabled={saving}
          startContent={entry.icon}
          onPress={() => onAdd(entry.kind)}
        >
          {entry.label}
        </Button>
      ))}
      {pointerId !== undefined && (
        <Button
          id={`workflow-edit-pointer-${pointerId}`}
          size="sm"
          color="primary"
          variant="flat"
          startContent={<LuPencil aria-hidden className="size-4" />}
          onPress={() => onEnterLinked(pointerId)}
        >
          Edit linked behavior
        </Button>
      )}
    </div>
  );
});

function menuPlacement(node: { x: number; y: number }, side: ConnectionSide) {
  if (side === 'left') return { x: node.x - 340, y: node.y };
  if (side === 'right') return { x: node.x + 340, y: node.y };
  if (side === 'top') return { x: node.x, y: node.y - 260 };
  return { x: node.x, y: node.y + 260 };
}

/** The canvas's handlers the editor gives: made anew on each of its renders, handed on as ones that stay. */
const FLOW_HANDLERS = [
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

type FlowHandlers = Pick<ReactFlowProps<CardNode>, (typeof FLOW_HANDLERS)[number]>;

interface FlowViewProps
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
function FlowView({ tree, selected, editing, saving, onSelectCard, ...flowProps }: FlowViewProps) {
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

function Surface(props: WorkflowCanvasProps) {
  const { levelKey, brivet, snapshot, tree, saving, onChange, onApply, onEnterLinked, onError } = props;
  const flow = useReactFlow();
  const dark = useDarkDocument();
  const [selected, setSelected] = usePersistedState<string | null>(`${levelKey}:selected`, null);
  const [editing, setEditing] = usePersistedState<string | null>(`${levelKey}:editing`, null);
  const [showPrompt, setShowPrompt] = usePersistedState(`${levelKey}:showPrompt`, false);
  const [menu, setMenu] = useState<Menu>();
  const lastClicked = useRef<string | undefined>(undefined);
  const connectionEndedAt = useRef(-Infinity);
  const pane = useRef<HTMLDivElement>(null);
  // The view the canvas opens on: where the person left this level, else the
  // whole level framed in the pane, known once the pane has its size. Where the
  // person leaves it is only written down, for the next opening: moving the
  // canvas (a drag that pans it too) does not draw the editor around it again.
  const [initialViewport, setInitialViewport] = useState(() =>
    readStoredJson<Viewport | null>(`${levelKey}:viewport`, null),
  );
  useLayoutEffect(() => {
    if (initialViewport || !pane.current) return;
    const { width, height } = pane.current.getBoundingClientRect();
    setInitialViewport(openingViewport(tree, { width, height }));
    // Only the level as it opens is framed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const fitLater = () => requestAnimationFrame(() => void flow.fitView(FIT_LATER));

  const endEditing = () => setEditing(null);

  // Escape anywhere on the page closes the menu and ends editing; Enter on the selected card opens it.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        setMenu(undefined);
        setEditing(null);
      }
      const focused = document.activeElement;
      if (
        event.key === 'Enter' &&
        !saving &&
        focused instanceof HTMLElement &&
        focused.classList.contains('react-flow__node') &&
        focused.dataset.id !== undefined &&
        focused.dataset.id === selected
      ) {
        event.preventDefault();
        setEditing(focused.dataset.id);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [saving, selected, setEditing]);

  const add = (kind: BehaviorNodeKind, options: Parameters<typeof addNode>[2]) => {
    const point = flow.screenToFlowPosition({ x: window.innerWidth * 0.55, y: window.innerHeight * 0.45 });
    const outcome = addNode(tree, kind, options, { viewPoint: point });
    if ('problem' in outcome) {
      onError(outcome.problem);
      return;
    }
    onChange(outcome.tree);
    const added = outcome.tree.nodes.find((node) => node.id === outcome.nodeId)!;
    // The card it was added from stays in view with it, as far as both can be read.
    const from = tree.nodes.find((node) => node.id === (options.parent ?? selected));
    showCards({ ...added.position, ...EDITING_CARD }, from && cardBox(from.id, from.position));
    setSelected(outcome.nodeId);
    setEditing(outcome.nodeId);
    setMenu(undefined);
    lastClicked.current = outcome.nodeId;
  };

  /** A drawn card's place and size in canvas units. */
  const cardBox = (id: string, position: { x: number; y: number }): Box => {
    const measured = flow.getInternalNode(id)?.measured;
    return { ...position, width: measured?.width ?? CARD_SIZE.width, height: measured?.height ?? CARD_SIZE.height };
  };

  /**
   * Moves the view so that a new card, and the card it came from, lie inside
   * the pane: panned when they fit at this zoom, zoomed out when not, but
   * never below a readable zoom; when they do not fit even so, the new card
   * alone is centred.
   */
  const showCards = (added: Box, from: Box | undefined) => {
    const box = pane.current?.getBoundingClientRect();
    if (!box) return;
    const viewport = flow.getViewport();
    const shown = (card: Box) => {
      const left = card.x * viewport.zoom + viewport.x;
      const top = card.y * viewport.zoom + viewport.y;
      return (
        left >= 8 &&
        top >= 8 &&
        left + card.width * viewport.zoom <= box.width - 8 &&
        top + card.height * viewport.zoom <= box.height - 8
      );
    };
    const cards = from ? [added, from] : [added];
    if (cards.every(shown)) return;
    const left = Math.min(...cards.map((card) => card.x));
    const top = Math.min(...cards.map((card) => card.y));
    const bounds = {
      x: left,
      y: top,
      width: Math.max(...cards.map((card) => card.x + card.width)) - left,
      height: Math.max(...cards.map((card) => card.y + card.height)) - top,
    };
    const floor = Math.min(READABLE_ZOOM, viewport.zoom);
    const fitted = getViewportForBounds(bounds, box.width, box.height, floor, viewport.zoom, 0.1);
    if (bounds.width * fitted.zoom <= box.width && bounds.height * fitted.zoom <= box.height) {
      void flow.setViewport(fitted, { duration: 200 });
      return;
    }
    void flow.setCenter(added.x + added.width / 2, added.y + added.height / 2, { zoom: fitted.zoom, duration: 200 });
  };

  const selectedNode = tree.nodes.find((node) => node.id === selected);
  const addFromToolbar = (kind: BehaviorNodeKind) => {
    if (kind === 'scenario' || selectedNode?.kind !== 'scenario') add(kind, {});
    else add(kind, { parent: selectedNode.id });
  };

  const openMenu = (parent: string, port: Port, screen: { x: number; y: number }) => {
    if (saving) return;
    const box = pane.current?.getBoundingClientRect();
    const node = tree.nodes.find((candidate) => candidate.id === parent);
    if (!box || !node) return;
    const at = {
      x: Math.min(Math.max(screen.x - box.left, 8), box.width - 220),
      y: Math.min(Math.max(screen.y - box.top, 8), box.height - 240),
    };
    const incoming = port.branch === 'in';
    setMenu({
      parent,
      incoming,
      branch: port.branch === 'yes' || port.branch === 'no' ? port.branch : undefined,
      side: port.side,
      at,
      position: menuPlacement(node.position, port.side),
    });
  };

  const applyProposal = (next: BehaviorTree) => {
    onApply(next);
    setSelected(null);
    setEditing(null);
    setMenu(undefined);
    fitLater();
  };
  // The cards, the toolbar and the chat get handlers that stay and call the latest,
  // so a drag or a selection (which redraws the canvas on every move) does not draw
  // them again; the cards' actions change only with saving.
  const handlers = {
    openMenu,
    edit: (id: string, change: { text?: string; tool?: string }) => onChange((latest) => editNode(latest, id, change)),
    endEditing,
    addFromToolbar,
    onEnterLinked,
    applyProposal,
  };
  const latestHandlers = useRef(handlers);
  useLayoutEffect(() => {
    latestHandlers.current = handlers;
  });
  const actions = useMemo<CardActions>(
    () => ({
      openMenu: (...args) => latestHandlers.current.openMenu(...args),
      edit: (...args) => latestHandlers.current.edit(...args),
      endEditing: () => latestHandlers.current.endEditing(),
      saving,
    }),
    [saving],
  );
  const [panel] = useState(() => ({
    add: (kind: BehaviorNodeKind) => latestHandlers.current.addFromToolbar(kind),
    enterLinked: (pointerId: string) => latestHandlers.current.onEnterLinked(pointerId),
    apply: (next: BehaviorTree) => latestHandlers.current.applyProposal(next),
  }));

  const onConnectEnd = (event: MouseEvent | TouchEvent, state: FinalConnectionState) => {
    // The release is followed by a click on the canvas, which must not close the menu opened here.
    connectionEndedAt.current = event.timeStamp;
    if (state.isValid || !state.fromNode || !state.fromHandle || saving) return;
    const point = 'changedTouches' in event ? event.changedTouches[0]! : event;
    const handle = parseHandle(state.fromHandle.id);
    const incoming = state.fromHandle.type === 'target';
    // Dropped on a card or near a port that refuses it: say why the two cannot be joined.
    const card = document.elementFromPoint(point.clientX, point.clientY)?.closest<HTMLElement>('.react-flow__node');
    const over = state.toNode?.id ?? card?.dataset.id;
    if (over !== undefined) {
      const toHandle = state.toHandle?.id ?? null;
      const ends = incoming
        ? { source: over, sourceHandle: toHandle, target: state.fromNode.id, targetHandle: state.fromHandle.id }
        : { source: state.fromNode.id, sourceHandle: state.fromHandle.id, target: over, targetHandle: toHandle };
      const problem = linkProblem(tree, ends);
      if (problem) onError(problem);
      return;
    }
    const box = pane.current!.getBoundingClientRect();
    setMenu({
      parent: state.fromNode.id,
      incoming,
      branch: handle.branch,
      side: handle.side ?? (incoming ? 'left' : 'right'),
      at: {
        x: Math.min(Math.max(point.clientX - box.left, 8), box.width - 220),
        y: Math.min(Math.max(point.clientY - box.top, 8), box.height - 240),
      },
      position: flow.screenToFlowPosition({ x: point.clientX, y: point.clientY }),
    });
  };

  const deleteKeys = editing || menu || saving ? null : DELETE_KEYS;
  const empty = tree.nodes.length === 0;

  return (
    <CardActionsContext.Provider value={actions}>
      <section
        id="brivet-workflow"
        tabIndex={-1}
        aria-label={`${brivet.displayName} behavior tree`}
        className="flex min-h-0 flex-1 flex-col outline-none"
      >
        {props.header(showPrompt, () => setShowPrompt((shown) => !shown))}
        <div className="flex min-h-0 flex-1">
          <div className="flex min-w-0 flex-1 flex-col">
            <EditorToolbar
              saving={saving}
              pointerId={selectedNode?.kind === 'pointer' ? selectedNode.id : undefined}
              onAdd={panel.add}
              onEnterLinked={panel.enterLinked}
            />
            <div className="flex min-h-0 flex-1">
              <div ref={pane} className="relative min-w-0 flex-1">
                {initialViewport && (
                  <FlowView
                    tree={tree}
                    selected={selected}
                    editing={editing}
                    saving={saving}
                    onSelectCard={setSelected}
                    nodeTypes={NODE_TYPES}
                    colorMode={dark ? 'dark' : 'light'}
                    proOptions={PRO_OPTIONS}
                    minZoom={MIN_ZOOM}
                    maxZoom={1.5}
                    // A tree at the node limit is taller than the pane at any zoom: cards
                    // out of view are not drawn, so opening and dragging pay for the view only.
                    onlyRenderVisibleElements
                    defaultViewport={initialViewport}
                    nodesDraggable={!saving}
                    nodesConnectable={!saving}
                    elementsSelectable={!saving}
                    deleteKeyCode={deleteKeys}
                    reconnectRadius={18}
                    isValidConnection={(link) =>
                      !saving &&
                      linkProblem(tree, {
                        source: link.source,
                        target: link.target,
                        sourceHandle: link.sourceHandle ?? null,
                        targetHandle: link.targetHandle ?? null,
                      }) === undefined
                    }
                    onNodeClick={(_, node) => {
                      if (selected === node.id && lastClicked.current === node.id) setEditing(node.id);
                      else {
                        setSelected(node.id);
                        if (editing !== node.id) setEditing(null);
                      }
                      lastClicked.current = node.id;
                    }}
                    // Only a card being edited is closed: a drag of any other card writes nothing and draws no editor.
                    onNodeDragStart={() => {
                      if (editing !== null) endEditing();
                    }}
                    onNodeDragStop={(_, __, dragged) => {
                      // The card already stands where it was dropped; the tree, its checks,
                      // its prompt and the chat follow as a transition the canvas need not wait for.
                      const moved = new Map(dragged.map((node) => [node.id, node.position]));
                      startTransition(() => onChange((latest) => moveNodes(latest, moved)));
                    }}
                    onPaneClick={(event) => {
                      if (event.timeStamp - connectionEndedAt.current < 400) return;
                      setEditing(null);
                      setSelected(null);
                      setMenu(undefined);
                    }}
                    onMoveStart={() => setMenu(undefined)}
                    onMoveEnd={(_, viewport) => writeStoredJson(`${levelKey}:viewport`, viewport)}
                    onConnect={(link: Connection) => {
                      const outcome = connect(tree, link);
                      if ('problem' in outcome) onError(outcome.problem);
                      else onChange(outcome.tree);
                    }}
                    onConnectEnd={onConnectEnd}
                    onReconnect={(old: Edge, link: Connection) => {
                      const outcome = reconnect(tree, old.id, link);
                      if ('problem' in outcome) onError(outcome.problem);
                      else onChange(outcome.tree);
                    }}
                    onDelete={({ nodes, edges }) => {
                      onChange((latest) =>
                        removeElements(
                          latest,
                          new Set(nodes.map((node) => node.id)),
                          new Set(edges.map((edge) => edge.id)),
                        ),
                      );
                      if (nodes.some((node) => node.id === selected)) setSelected(null);
                    }}
                  >
                    <Background gap={22} />
                    <Controls showInteractive={false} fitViewOptions={FIT_VIEW} />
                  </FlowView>
                )}
                {empty && (
                  <div
                    id="workflow-empty"
                    className="pointer-events-none absolute inset-0 flex items-center justify-center"
                  >
                    <div className="pointer-events-auto">
                      <EmptyState icon={<LuWorkflow />} title="Define your Brivet’s behavior visually">
                        <span className="flex flex-col items-center gap-3">
                          Add a scenario, then connect it to what your Brivet should say or which tool it should call.
                          <Button color="primary" size="sm" onPress={() => add('scenario', {})}>
                            add a scenario.
                          </Button>
                        </span>
                      </EmptyState>
                    </div>
                  </div>
                )}
                {menu && (
                  <NodeMenu
                    incoming={menu.incoming}
                    branch={menu.branch}
                    at={menu.at}
                    onClose={() => {
                      setMenu(undefined);
                      // The keyboard goes back to the card the menu was opened from, not to the page.
                      pane.current
                        ?.querySelector<HTMLElement>(`.react-flow__node[data-id="${CSS.escape(menu.parent)}"]`)
                        ?.focus();
                    }}
                    onAdd={(kind) =>
                      add(kind, {
                        parent: menu.parent,
                        incoming: menu.incoming,
                        ...(menu.branch ? { branch: menu.branch } : {}),
                        side: menu.side,
                        position: menu.position,
                      })
                    }
                  />
                )}
              </div>
              {showPrompt && (
                <div className="w-[24rem] shrink-0 overflow-y-auto border-l border-divider px-5 py-4">
                  {props.preview}
                </div>
              )}
            </div>
          </div>
          <WorkflowChiefChat
            brivet={brivet}
            snapshot={snapshot}
            workflow={tree}
            selected={selected ?? undefined}
            disabled={saving}
            agentReply={props.agentReply}
            onApply={panel.apply}
          />
        </div>
      </section>
    </CardActionsContext.Provider>
  );
}

/** One level of the behavior tree on its canvas, with the toolbar, the node menu and the chief chat. */
export function WorkflowCanvas(props: WorkflowCanvasProps) {
  return (
    <ReactFlowProvider>
      <Surface {...props} />
    </ReactFlowProvider>
  );
}
