// What the canvas does with a person's hands: selecting and editing cards,
// the node menu, adding, connecting, moving and deleting, and where the view
// opens and goes. The canvas component only lays out what this hands it.
import {
  type Connection,
  type Edge,
  type FinalConnectionState,
  type ReactFlowInstance,
  type Viewport,
} from '@xyflow/react';
import { startTransition, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { readStoredJson, writeStoredJson } from '../../../kit/storage';
import { usePersistedState } from '../../../kit/usePersistedState';
import type { BehaviorNodeKind, BehaviorTree } from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import { droppedLink, framing, menuPlacement, menuPoint, toolbarParent, type Box, type Menu } from './canvasPlaces';
import { CARD_SIZE, READABLE_ZOOM, openingViewport, type CardNode, type Port } from './flowElements';
import type { FlowHandlers } from './FlowView';
import {
  addNode,
  connect,
  editNode,
  linkProblem,
  moveNodes,
  parseHandle,
  reconnect,
  removeElements,
} from './treeEdits';
import type { CardActions } from './WorkflowNodeCard';

const FIT_LATER = { padding: 0.3, minZoom: READABLE_ZOOM, maxZoom: 1, duration: 200 };
// A new card opens for editing: taller than a card at rest.
const EDITING_CARD = { width: CARD_SIZE.width, height: 200 };
const DELETE_KEYS = ['Backspace', 'Delete'];

export interface CanvasEditingOptions {
  levelKey: string;
  tree: BehaviorTree;
  saving: boolean;
  onChange: (next: BehaviorTree | ((current: BehaviorTree) => BehaviorTree)) => void;
  onApply: (tree: BehaviorTree) => void;
  onEnterLinked: (pointerId: string) => void;
  onError: (sentence: string) => void;
}

export function useCanvasEditing({
  levelKey,
  tree,
  saving,
  onChange,
  onApply,
  onEnterLinked,
  onError,
}: CanvasEditingOptions) {
  // The canvas's instance, handed out by `FlowInstance` without this hook
  // subscribing to the canvas: the editor is not drawn again when it first shows.
  const flowInstance = useRef<ReactFlowInstance<CardNode> | null>(null);
  const [keepFlow] = useState(() => (flow: ReactFlowInstance<CardNode>) => {
    flowInstance.current = flow;
  });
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
  // The flow is drawn after the editor around it: the header, the toolbar and
  // the chat show at once, and the flow's first drawing is work React may
  // break up, instead of one hold of the page as long as both together.
  const [flowShown, setFlowShown] = useState(false);
  useLayoutEffect(() => {
    if (!initialViewport && pane.current) {
      const { width, height } = pane.current.getBoundingClientRect();
      setInitialViewport(openingViewport(tree, { width, height }));
    }
    startTransition(() => setFlowShown(true));
    // Only the level as it opens is framed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const flow = () => flowInstance.current!;
  const fitLater = () => requestAnimationFrame(() => void flow().fitView(FIT_LATER));

  /**
   * A screen point on the canvas. Before the flow is drawn, it is reckoned from
   * the view the flow will open on, so a card added then lands where it would have.
   */
  const canvasPoint = (screen: { x: number; y: number }) => {
    const drawn = pane.current?.querySelector('.react-flow');
    if (drawn || !initialViewport || !pane.current) return flow().screenToFlowPosition(screen);
    const { left, top } = pane.current.getBoundingClientRect();
    const { x, y, zoom } = initialViewport;
    return { x: (screen.x - left - x) / zoom, y: (screen.y - top - y) / zoom };
  };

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

  /** A drawn card's place and size in canvas units. */
  const cardBox = (id: string, position: { x: number; y: number }): Box => {
    const measured = flow().getInternalNode(id)?.measured;
    return { ...position, width: measured?.width ?? CARD_SIZE.width, height: measured?.height ?? CARD_SIZE.height };
  };

  /** Moves the view so that a new card, and the card it came from, lie inside the pane as far as they can be read. */
  const showCards = (added: Box, from: Box | undefined) => {
    const box = pane.current?.getBoundingClientRect();
    // Before the flow is drawn, a new card already lands in the view it opens on.
    if (!box || !pane.current?.querySelector('.react-flow')) return;
    const move = framing(added, from, flow().getViewport(), box);
    if (move.kind === 'fit') void flow().setViewport(move.viewport, { duration: 200 });
    if (move.kind === 'centre') void flow().setCenter(move.x, move.y, { zoom: move.zoom, duration: 200 });
  };

  const add = (kind: BehaviorNodeKind, options: Parameters<typeof addNode>[2]) => {
    const point = canvasPoint({ x: window.innerWidth * 0.55, y: window.innerHeight * 0.45 });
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

  const selectedNode = tree.nodes.find((node) => node.id === selected);
  const addFromToolbar = (kind: BehaviorNodeKind) => {
    const parent = toolbarParent(kind, selectedNode);
    add(kind, parent === undefined ? {} : { parent });
  };

  const openMenu = (parent: string, port: Port, screen: { x: number; y: number }) => {
    if (saving) return;
    const box = pane.current?.getBoundingClientRect();
    const node = tree.nodes.find((candidate) => candidate.id === parent);
    if (!box || !node) return;
    setMenu({
      parent,
      incoming: port.branch === 'in',
      branch: port.branch === 'yes' || port.branch === 'no' ? port.branch : undefined,
      side: port.side,
      at: menuPoint(screen, box),
      position: menuPlacement(node.position, port.side),
    });
  };

  const closeMenu = () => {
    if (!menu) return;
    setMenu(undefined);
    // The keyboard goes back to the card the menu was opened from, not to the page.
    pane.current?.querySelector<HTMLElement>(`.react-flow__node[data-id="${CSS.escape(menu.parent)}"]`)?.focus();
  };

  const addFromMenu = (kind: BehaviorNodeKind) => {
    if (!menu) return;
    add(kind, {
      parent: menu.parent,
      incoming: menu.incoming,
      ...(menu.branch ? { branch: menu.branch } : {}),
      side: menu.side,
      position: menu.position,
    });
  };

  const applyProposal = (next: BehaviorTree) => {
    onApply(next);
    setSelected(null);
    setEditing(null);
    setMenu(undefined);
    fitLater();
  };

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
      const ends = droppedLink(
        { node: state.fromNode.id, handle: state.fromHandle.id },
        { node: over, handle: state.toHandle?.id ?? null },
        incoming,
      );
      const problem = linkProblem(tree, ends);
      if (problem) onError(problem);
      return;
    }
    setMenu({
      parent: state.fromNode.id,
      incoming,
      branch: handle.branch,
      side: handle.side ?? (incoming ? 'left' : 'right'),
      at: menuPoint({ x: point.clientX, y: point.clientY }, pane.current!.getBoundingClientRect()),
      position: flow().screenToFlowPosition({ x: point.clientX, y: point.clientY }),
    });
  };

  const flowHandlers: Required<FlowHandlers> = {
    isValidConnection: (link) =>
      !saving &&
      linkProblem(tree, {
        source: link.source,
        target: link.target,
        sourceHandle: link.sourceHandle ?? null,
        targetHandle: link.targetHandle ?? null,
      }) === undefined,
    onNodeClick: (_, node) => {
      if (selected === node.id && lastClicked.current === node.id) setEditing(node.id);
      else {
        setSelected(node.id);
        if (editing !== node.id) setEditing(null);
      }
      lastClicked.current = node.id;
    },
    // Only a card being edited is closed: a drag of any other card writes nothing and draws no editor.
    onNodeDragStart: () => {
      if (editing !== null) endEditing();
    },
    onNodeDragStop: (_, __, dragged) => {
      // The card already stands where it was dropped; the tree, its checks,
      // its prompt and the chat follow as a transition the canvas need not wait for.
      const moved = new Map(dragged.map((node) => [node.id, node.position]));
      startTransition(() => onChange((latest) => moveNodes(latest, moved)));
    },
    onPaneClick: (event) => {
      if (event.timeStamp - connectionEndedAt.current < 400) return;
      setEditing(null);
      setSelected(null);
      setMenu(undefined);
    },
    onMoveStart: () => setMenu(undefined),
    onMoveEnd: (_, viewport) => writeStoredJson(`${levelKey}:viewport`, viewport),
    onConnect: (link: Connection) => {
      const outcome = connect(tree, link);
      if ('problem' in outcome) onError(outcome.problem);
      else onChange(outcome.tree);
    },
    onConnectEnd,
    onReconnect: (old: Edge, link: Connection) => {
      const outcome = reconnect(tree, old.id, link);
      if ('problem' in outcome) onError(outcome.problem);
      else onChange(outcome.tree);
    },
    onDelete: ({ nodes, edges }) => {
      onChange((latest) =>
        removeElements(latest, new Set(nodes.map((node) => node.id)), new Set(edges.map((edge) => edge.id))),
      );
      if (nodes.some((node) => node.id === selected)) setSelected(null);
    },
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

  return {
    pane,
    keepFlow,
    initialViewport: flowShown ? initialViewport : null,
    selected,
    selectCard: setSelected,
    editing,
    selectedNode,
    showPrompt,
    togglePrompt: () => setShowPrompt((shown) => !shown),
    menu,
    closeMenu,
    addFromMenu,
    addScenario: () => add('scenario', {}),
    deleteKeys: editing || menu || saving ? null : DELETE_KEYS,
    actions,
    panel,
    flowHandlers,
  };
}
