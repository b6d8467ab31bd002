// What dropping one chart node onto another means: nesting a group, putting a
// card into a group, or changing a card's reporting line; or why it may not.
import { isHierarchicalManager, validateReportingLine } from '../rules';
import type { OrgChartEntry, OrganizationGroup } from '../types';
import type { ChartSnapshot } from './layout';

export type ChartMove =
  | { kind: 'nest'; group: OrganizationGroup; target: OrganizationGroup }
  | { kind: 'join'; member: OrgChartEntry; target: OrganizationGroup }
  | { kind: 'report'; member: OrgChartEntry; targetId: string }
  | { kind: 'refused'; sentence: string };

export function classifyMove(snapshot: ChartSnapshot, id: string, targetId: string): ChartMove {
  const groups = snapshot.organizationGroups ?? [];
  const groupById = new Map(groups.map((group) => [group.id, group]));
  const moved = groupById.get(id);
  const target = groupById.get(targetId);
  if (moved) {
    if (target?.kind !== 'organization') {
      return { kind: 'refused', sentence: 'Drop a group onto a sub-organization to nest it.' };
    }
    const seen = new Set<string>();
    for (
      let current: string | undefined = targetId;
      current !== undefined;
      current = groupById.get(current)?.parentId
    ) {
      if (current === id || seen.has(current)) {
        return { kind: 'refused', sentence: 'A group cannot be nested inside itself or one of its descendants.' };
      }
      seen.add(current);
    }
    return { kind: 'nest', group: moved, target };
  }
  const member = snapshot.orgChart.find((entry) => entry.id === id);
  if (!member) return { kind: 'refused', sentence: 'This person is no longer in the organization chart.' };
  if (target) return { kind: 'join', member, target };
  if (!isHierarchicalManager(snapshot.orgChart, snapshot.me.id, id)) {
    return { kind: 'refused', sentence: 'Only a hierarchical manager can change a reporting line.' };
  }
  const refusal = validateReportingLine(snapshot.orgChart, id, targetId);
  return refusal === undefined ? { kind: 'report', member, targetId } : { kind: 'refused', sentence: refusal };
}
