// Where the behavior editor keeps its unsaved drafts, and the words it shows
// about a draft: the save status and the version label under the title.
import { isPlainObject } from '../../../areas/data/journal/records';
import type { ChatScope } from '../../../areas/data/journal/records';
import { emptyBehaviorTree, type BehaviorTree } from '../../../areas/behaviour/workflow/behaviorTreeChecks';

export interface StoredDraft {
  workflow: BehaviorTree;
  base?: BehaviorTree;
}

export const DRAFT_NOT_STORED = 'Your draft could not be stored. Keep this page open until you save.';
export const STALE_NOTICE = 'This draft was started before the saved workflow changed.';

export function rootDraftKey(scope: ChatScope, brivetId: string): string {
  return `brivet.workflow-draft.v1:${JSON.stringify([scope.apiOrigin, scope.workspaceId, scope.userId, brivetId])}`;
}

/** The key of a level: the root key, then the pointer ids of the open linked trees. */
export function levelKey(rootKey: string, pointerIds: readonly string[]): string {
  return pointerIds.length === 0 ? rootKey : `${rootKey}:${pointerIds.join(':')}`;
}

function isTree(value: unknown): value is BehaviorTree {
  return isPlainObject(value) && value.version === 1 && Array.isArray(value.nodes) && Array.isArray(value.edges);
}

/** A stored draft when it is one; anything else counts as no draft. */
export function parseDraft(value: unknown): StoredDraft | undefined {
  if (!isPlainObject(value) || !isTree(value.workflow)) return undefined;
  return isTree(value.base) ? { workflow: value.workflow, base: value.base } : { workflow: value.workflow };
}

/** The saved tree of a Brivet as the editor starts from it: absent when it has none. */
export function savedTree(workflow: unknown): BehaviorTree | undefined {
  return isTree(workflow) ? workflow : undefined;
}

export function treeText(tree: BehaviorTree | undefined): string {
  return JSON.stringify(tree ?? emptyBehaviorTree());
}

export function isDirty(tree: BehaviorTree, base: BehaviorTree | undefined): boolean {
  return JSON.stringify(tree) !== treeText(base);
}

/** A top-level draft is stale when the tree it started from is no longer the saved one. */
export function isStale(base: BehaviorTree | undefined, saved: unknown, topLevel: boolean): boolean {
  return topLevel && JSON.stringify(base ?? null) !== JSON.stringify(savedTree(saved) ?? null);
}

export interface StatusFacts {
  saving: boolean;
  stale: boolean;
  autosave: boolean;
  dirty: boolean;
  problems: number;
}

export function saveStatus({ saving, stale, autosave, dirty, problems }: StatusFacts): string {
  if (saving) return 'Saving…';
  if (stale) return 'Draft from an earlier version';
  if (autosave && dirty && problems === 0) return 'Changes will save automatically…';
  if (dirty) return 'Draft · not applied yet';
  return 'Up to date';
}

export function versionLabel(revision: string | undefined): string {
  if (revision === undefined || revision === '') return 'Not yet versioned';
  if (revision.startsWith('preview-')) return `Preview ${revision.slice(-7)}`;
  return `Version ${revision.slice(0, 7)}`;
}

/** The failure of a save as a person reads it: the error's name and its message. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return `Error: ${String(error)}`;
}
