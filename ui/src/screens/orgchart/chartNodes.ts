// The chart as the canvas draws it: one node per card and group frame, one
// edge per reporting line. Frames lie under cards, deeper frames over
// shallower ones.
import type { Edge, Node } from '@xyflow/react';
import type { OrgChartEntry, OrganizationGroup } from '../../areas/data/workspace/types';
import { reportingEdges, type ChartLayout } from '../../areas/data/workspace/orgchart/layout';

export interface CardNodeData extends Record<string, unknown> {
  entry: OrgChartEntry;
  isChief: boolean;
  /** The Brivet's saved avatar image; people and Brivets without one show an initial. */
  avatar?: string;
  drop?: 'valid' | 'invalid';
  /** Picked up from the keyboard and being carried to a drop target. */
  picked?: boolean;
}

export interface GroupNodeData extends Record<string, unknown> {
  group: OrganizationGroup;
  drop?: 'valid' | 'invalid';
  picked?: boolean;
}

export type CardNode = Node<CardNodeData, 'card'>;
export type GroupNode = Node<GroupNodeData, 'orgGroup'>;
export type ChartNode = CardNode | GroupNode;

const CARD_LAYER = 1000;
const FOCUS_RING =
  'rounded-xl outline-none focus-visible:ring-2 focus-visible:ring-focus focus-visible:ring-offset-2 focus-visible:ring-offset-background';

export function chartNodes(
  layout: ChartLayout,
  chiefId: string | undefined,
  avatarOf: (entry: OrgChartEntry) => string | undefined = () => undefined,
): ChartNode[] {
  const frames: GroupNode[] = layout.groups.map(({ group, depth, bounds }) => ({
    id: group.id,
    type: 'orgGroup',
    position: { x: bounds.x, y: bounds.y },
    width: bounds.width,
    height: bounds.height,
    zIndex: depth,
    className: FOCUS_RING.replace('rounded-xl', 'rounded-2xl'),
    dragHandle: '.org-group-heading',
    data: { group },
  }));
  const cards: CardNode[] = layout.members.map(({ entry, bounds }) => ({
    id: entry.id,
    type: 'card',
    position: { x: bounds.x, y: bounds.y },
    width: bounds.width,
    height: bounds.height,
    zIndex: CARD_LAYER,
    className: FOCUS_RING,
    ariaLabel: `${entry.displayName}, ${entry.id === chiefId ? 'Chief of staff' : entry.title}`,
    data: { entry, isChief: entry.id === chiefId, avatar: entry.kind === 'brivet' ? avatarOf(entry) : undefined },
  }));
  return [...frames, ...cards];
}

export function chartEdges(layout: ChartLayout): Edge[] {
  return reportingEdges(layout.members).map((edge) => ({ ...edge, type: 'smoothstep', focusable: false }));
}

/** The first chart node under the pointer other than the one being dragged. */
export function nodeUnderPointer(point: { x: number; y: number }, draggedId: string): string | undefined {
  for (const element of document.elementsFromPoint(point.x, point.y)) {
    if (element.closest('.react-flow__panel')) return undefined;
    const node = element.closest<HTMLElement>('.react-flow__node');
    const id = node?.dataset.id;
    if (id !== undefined && id !== draggedId) return id;
  }
  return undefined;
}
