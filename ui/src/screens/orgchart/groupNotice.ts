// What the chart says when groups appear in the workspace (drawn here or made
// by the Chief of Staff), and whether the view must move to show them.
import type { Conversation, OrganizationGroup } from '../../areas/data/workspace/types';
import type { LaidOutGroup, Rect } from '../../areas/data/workspace/orgchart/layout';

export const NOTICE_MS = 7_000;
export const NOTICE_FIT_VIEW = { padding: 0.2, maxZoom: 1 };

/** The groups of `after` that `before` did not have, in stored order. */
export function gainedGroups(
  before: readonly OrganizationGroup[],
  after: readonly OrganizationGroup[],
): OrganizationGroup[] {
  const known = new Set(before.map((group) => group.id));
  return after.filter((group) => !known.has(group.id));
}

/** One sentence per new group, joined by blanks; undefined when none is new. */
export function groupCreationNotice(
  gained: readonly OrganizationGroup[],
  conversations: readonly Pick<Conversation, 'id' | 'name'>[],
): string | undefined {
  if (gained.length === 0) return undefined;
  return gained
    .map((group) => {
      if (group.kind === 'organization') return `Created ${group.name} sub-organization.`;
      const channel = conversations.find((conversation) => conversation.id === group.channelId);
      return channel ? `Created ${group.name} pod and #${channel.name} channel.` : `Created ${group.name} pod.`;
    })
    .join(' ');
}

const inside = (rect: Rect, view: Rect) =>
  rect.x >= view.x &&
  rect.y >= view.y &&
  rect.x + rect.width <= view.x + view.width &&
  rect.y + rect.height <= view.y + view.height;

/**
 * Whether a group the Chief of Staff made among the new ones is not wholly in
 * view. The chief's groups carry the request that made them; a group drawn
 * here is already where the person looks.
 */
export function chiefGroupOutsideView(
  gained: readonly OrganizationGroup[],
  laidOut: readonly LaidOutGroup[],
  view: Rect,
): boolean {
  const byId = new Map(laidOut.map((group) => [group.group.id, group.bounds]));
  return gained.some((group) => {
    const bounds = byId.get(group.id);
    return group.creationRequestKey !== undefined && bounds !== undefined && !inside(bounds, view);
  });
}
