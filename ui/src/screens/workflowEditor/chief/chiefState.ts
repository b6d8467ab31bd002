// The stored values of the workflow chief chat, their keys and their checks:
// what survives a reload is read back only when it still has its shape.
import { isPlainObject } from '../../../areas/data/journal/records';
import type { BehaviorTree } from '../../../areas/behaviour/workflow/behaviorTreeChecks';
import type { ChiefAgent } from './chiefAgent';
import type { ChiefEntry } from './chiefProtocol';

/** A tree and the JSON text of the tree it belongs to. */
export interface TreeAgainstBase {
  workflow: BehaviorTree;
  base: string;
}

export const CHAT_NOT_STORED = 'Your chat could not be stored. Keep this page open until you apply what you need.';
export const REPLY_STOPPED = 'Reply stopped. Your flowchart has not changed.';
export const FLOWCHART_CHANGED = 'The flowchart changed. Ask again using the latest draft.';

export function chiefKey(workspaceId: string, brivetId: string, suffix: string): string {
  return `brivet-workflow-chief:${workspaceId}:${brivetId}:${suffix}`;
}

export const isBoolean = (value: unknown): value is boolean => typeof value === 'boolean';
export const isString = (value: unknown): value is string => typeof value === 'string';
export const isAgent = (value: unknown): value is ChiefAgent => value === 'codex' || value === 'claude';

export function isEntries(value: unknown): value is ChiefEntry[] {
  return (
    Array.isArray(value) &&
    value.every(
      (entry) =>
        isPlainObject(entry) &&
        (entry.role === 'user' || entry.role === 'assistant') &&
        typeof entry.content === 'string',
    )
  );
}

export function isTreeAgainstBase(value: unknown): value is TreeAgainstBase | null {
  if (value === null) return true;
  return (
    isPlainObject(value) &&
    typeof value.base === 'string' &&
    isPlainObject(value.workflow) &&
    Array.isArray(value.workflow.nodes) &&
    Array.isArray(value.workflow.edges)
  );
}

export function countLabel(tree: BehaviorTree): string {
  return `${tree.nodes.length} nodes · ${tree.edges.length} connections`;
}
