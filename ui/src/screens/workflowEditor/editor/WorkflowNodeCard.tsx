import { Input, Textarea } from '@heroui/react';
import { Handle, type NodeProps } from '@xyflow/react';
import {
  createContext,
  memo,
  useContext,
  useEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
} from 'react';
import { LuCircleHelp, LuFlag, LuLink, LuMessageSquareText, LuPlus, LuWrench } from 'react-icons/lu';
import type { BehaviorNodeKind, ConnectionSide } from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import { HANDLE_POSITIONS, KIND_LABELS, portOffset, type CardNode, type Port } from './flowElements';

export interface CardActions {
  /** Opens the node menu for a port's add button, at a screen point. */
  openMenu: (nodeId: string, port: Port, point: { x: number; y: number }) => void;
  edit: (nodeId: string, change: { text?: string; tool?: string }) => void;
  endEditing: () => void;
  saving: boolean;
}

export const CardActionsContext = createContext<CardActions>({
  openMenu: () => undefined,
  edit: () => undefined,
  endEditing: () => undefined,
  saving: false,
});

const ICONS: Record<BehaviorNodeKind, ReactNode> = {
  scenario: <LuFlag aria-hidden className="size-3.5" />,
  decision: <LuCircleHelp aria-hidden className="size-3.5" />,
  response: <LuMessageSquareText aria-hidden className="size-3.5" />,
  tool: <LuWrench aria-hidden className="size-3.5" />,
  pointer: <LuLink aria-hidden className="size-3.5" />,
};

const ACCENTS: Record<BehaviorNodeKind, string> = {
  scenario: 'text-primary',
  decision: 'text-warning-600 dark:text-warning-400',
  response: 'text-success-600 dark:text-success-400',
  tool: 'text-secondary',
  pointer: 'text-default-600',
};

function portStyle(port: Port) {
  const offset = `${portOffset(port) * 100}%`;
  return port.side === 'left' || port.side === 'right' ? { top: offset } : { left: offset };
}

function addLabel(port: Port): string {
  if (port.branch === 'in') return 'Add parent node';
  if (port.branch === 'out') return 'Add next node';
  return `Add ${port.branch} branch`;
}

function addButtonPlace(side: ConnectionSide): string {
  if (side === 'left') return '-left-9 -translate-y-1/2';
  if (side === 'right') return '-right-9 -translate-y-1/2';
  if (side === 'top') return '-top-9 -translate-x-1/2';
  return '-bottom-9 -translate-x-1/2';
}

function PortWithAdd({ nodeId, port, offerAdd }: { nodeId: string; port: Port; offerAdd: boolean }) {
  const actions = useContext(CardActionsContext);
  const input = port.branch === 'in';
  const label = input ? undefined : port.branch === 'yes' ? 'Yes' : port.branch === 'no' ? 'No' : undefined;
  const open = (event: MouseEvent<HTMLButtonElement>) => {
    event.stopPropagation();
    const box = event.currentTarget.getBoundingClientRect();
    const room = window.innerWidth - box.right > 240;
    actions.openMenu(nodeId, port, { x: room ? box.right + 16 : box.left - 226, y: box.top });
  };
  return (
    <>
      <Handle
        id={port.id}
        type={input ? 'target' : 'source'}
        position={HANDLE_POSITIONS[port.side]}
        style={portStyle(port)}
        className={`!size-3 !border-2 !border-background ${input ? '!bg-default-400' : port.branch === 'no' ? '!bg-danger' : port.branch === 'yes' ? '!bg-success' : '!bg-primary'}`}
        isConnectable={!actions.saving}
      />
      {label && (
        <span
          className="pointer-events-none absolute text-[10px] font-semibold text-default-500"
          style={{
            ...portStyle(port),
            ...(port.side === 'left' ? { left: -26 } : port.side === 'right' ? { right: -26 } : {}),
            ...(port.side === 'top' ? { top: -18 } : port.side === 'bottom' ? { bottom: -18 } : {}),
          }}
        >
          {label}
        </span>
      )}
      {offerAdd && port.open && !actions.saving && (
        <button
          type="button"
          aria-label={addLabel(port)}
          title={addLabel(port)}
          className={`nodrag absolute z-10 flex size-6 items-center justify-center rounded-full border border-divider bg-content1 text-default-500 opacity-0 shadow-sm group-hover:opacity-100 hover:text-primary focus-visible:opacity-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-focus ${addButtonPlace(port.side)}`}
          style={portStyle(port)}
          onClick={open}
        >
          <LuPlus aria-hidden className="size-3.5" />
        </button>
      )}
    </>
  );
}

function CardEditor({ id, kind, text, tool }: { id: string; kind: BehaviorNodeKind; text: string; tool?: string }) {
  const actions = useContext(CardActionsContext);
  const box = useRef<HTMLDivElement>(null);
  // Opening a card for editing takes the keyboard to its first field. A new
  // card stays hidden until the canvas has measured it, so try a few frames.
  useEffect(() => {
    let frame = 0;
    let tries = 0;
    const focusFirst = () => {
      const field = box.current?.querySelector<HTMLElement>('input, textarea');
      field?.focus({ preventScroll: true });
      if (field && document.activeElement !== field && ++tries < 30) frame = requestAnimationFrame(focusFirst);
    };
    focusFirst();
    return () => cancelAnimationFrame(frame);
  }, []);
  const onKeyDown = (event: KeyboardEvent) => {
    event.stopPropagation();
    if (event.key === 'Escape' || (event.key === 'Enter' && (event.ctrlKey || event.metaKey))) {
      event.preventDefault();
      // The keyboard stays on the card, where Enter opens it again, instead of falling to the page.
      box.current?.closest<HTMLElement>('.react-flow__node')?.focus({ preventScroll: true });
      actions.endEditing();
    }
  };
  return (
    <div
      ref={box}
      className="nodrag nowheel flex flex-col gap-2"
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget)) actions.endEditing();
      }}
    >
      {kind === 'tool' && (
        <Input
          size="sm"
          label="Tool name"
          maxLength={200}
          placeholder="e.g. search_web"
          value={tool ?? ''}
          onValueChange={(value) => actions.edit(id, { tool: value })}
          onKeyDown={onKeyDown}
        />
      )}
      <Textarea
        aria-label={`${KIND_LABELS[kind]} text`}
        minRows={5}
        maxRows={5}
        maxLength={8_000}
        placeholder={kind === 'decision' ? 'e.g. Does the request need approval?' : 'Add instructions…'}
        value={text}
        onValueChange={(value) => actions.edit(id, { text: value })}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}

const ADD_BUTTONS_LINGER_MS = 400;

/**
 * A card shows only its data and whether it is selected. The canvas also
 * passes its measured size, position and drag state, which change for every
 * card once it is measured and for the moving card on every step of a drag:
 * drawing it again for those would redraw the whole tree on opening.
 */
function sameCard(before: NodeProps<CardNode>, after: NodeProps<CardNode>): boolean {
  return before.data === after.data && before.selected === after.selected;
}

/**
 * One node of the behavior tree: its kind, its text (edited in place) and its
 * ports. Drawn again only when its own card changes, not when another moves.
 */
export const WorkflowNodeCard = memo(function WorkflowNodeCard({ data, selected }: NodeProps<CardNode>) {
  const { node, editing, inputs, outputs } = data;
  const box = useRef<HTMLDivElement>(null);
  // The add buttons exist only on the card under the pointer, the selected card
  // and the card holding the keyboard: a tree at the node limit would otherwise
  // carry hundreds of hidden buttons that every drag and every paint pays for.
  const [pointed, setPointed] = useState(false);
  const [focused, setFocused] = useState(false);
  const leaving = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(leaving.current), []);
  useEffect(() => {
    // The canvas's own wrapper around the card is what takes the keyboard.
    const wrapper = box.current?.parentElement;
    if (!wrapper) return;
    const onFocusIn = () => setFocused(true);
    const onFocusOut = (event: FocusEvent) => {
      if (!wrapper.contains(event.relatedTarget as globalThis.Node | null)) setFocused(false);
    };
    wrapper.addEventListener('focusin', onFocusIn);
    wrapper.addEventListener('focusout', onFocusOut);
    return () => {
      wrapper.removeEventListener('focusin', onFocusIn);
      wrapper.removeEventListener('focusout', onFocusOut);
    };
  }, []);
  const offerAdd = pointed || focused || selected;
  return (
    <div
      ref={box}
      id={`workflow-node-${node.id}`}
      className={`group relative w-64 rounded-xl border bg-content1 p-3 shadow-sm [contain:layout_style] ${selected ? 'border-primary ring-2 ring-primary/40' : 'border-divider hover:shadow-md'}`}
      onPointerEnter={() => {
        clearTimeout(leaving.current);
        setPointed(true);
      }}
      // The buttons sit a little outside the card: they stay while the pointer crosses the gap.
      onPointerLeave={() => {
        clearTimeout(leaving.current);
        leaving.current = setTimeout(() => setPointed(false), ADD_BUTTONS_LINGER_MS);
      }}
    >
      {inputs.map((port) => (
        <PortWithAdd key={port.id} nodeId={node.id} port={port} offerAdd={offerAdd} />
      ))}
      {outputs.map((port) => (
        <PortWithAdd key={port.id} nodeId={node.id} port={port} offerAdd={offerAdd} />
      ))}
      <p className={`mb-1.5 flex items-center gap-1.5 text-xs font-semibold ${ACCENTS[node.kind]}`}>
        {ICONS[node.kind]}
        {KIND_LABELS[node.kind]}
      </p>
      {editing ? (
        <CardEditor
          id={node.id}
          kind={node.kind}
          text={node.text}
          {...(node.tool !== undefined ? { tool: node.tool } : {})}
        />
      ) : (
        <>
          {node.kind === 'tool' && (
            <p className={`mb-1 font-mono text-xs ${node.tool ? 'text-foreground' : 'text-default-400'}`}>
              {node.tool || 'Add a tool name'}
            </p>
          )}
          <p
            className={`line-clamp-4 whitespace-pre-wrap break-words text-sm ${node.text.trim() ? 'text-foreground' : 'italic text-default-400'}`}
          >
            {node.text.trim() ? node.text : 'Click again to add instructions…'}
          </p>
        </>
      )}
    </div>
  );
}, sameCard);
