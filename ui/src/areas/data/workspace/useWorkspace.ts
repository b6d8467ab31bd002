import { useCallback } from 'react';
import { useStore } from '../../../kit/useStore';
import type { DerivedWorkspaceSnapshot } from './types';
import { workspaceStore, type WorkspaceState } from './workspaceStore';

/**
 * The selected part of the workspace store; the component renders again only
 * when that part changes (see `useStore` for selectors that build new values).
 */
export function useWorkspace<S>(selector: (state: WorkspaceState) => S, isEqual?: (a: S, b: S) => boolean): S {
  return useStore(workspaceStore, selector, isEqual);
}

export type WorkspacePart = keyof DerivedWorkspaceSnapshot;

function sameParts<K extends WorkspacePart>(
  a: Pick<DerivedWorkspaceSnapshot, K> | undefined,
  b: Pick<DerivedWorkspaceSnapshot, K> | undefined,
): boolean {
  if (a === undefined || b === undefined) return a === b;
  return (Object.keys(a) as K[]).every((part) => Object.is(a[part], b[part]));
}

/**
 * The named parts of the workspace snapshot, or undefined before the first
 * load. The store keeps an unchanged part the same object from snapshot to
 * snapshot, so the component renders again only when one of its parts
 * changes: a view that shows Brivets does not follow conversation previews.
 */
export function useWorkspaceParts<K extends WorkspacePart>(
  ...parts: K[]
): Pick<DerivedWorkspaceSnapshot, K> | undefined {
  const key = parts.join(',');
  const select = useCallback(
    (state: WorkspaceState): Pick<DerivedWorkspaceSnapshot, K> | undefined => {
      const snapshot = state.snapshot;
      if (!snapshot) return undefined;
      const picked = {} as Pick<DerivedWorkspaceSnapshot, K>;
      for (const part of key.split(',') as K[]) picked[part] = snapshot[part];
      return picked;
    },
    [key],
  );
  return useStore(workspaceStore, select, sameParts);
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * A small value derived from the workspace (one conversation, a thread list),
 * compared by content: a changed conversation list is rebuilt whole, so a
 * conversation that did not change is still a new object in it.
 */
export function useWorkspaceValue<S>(selector: (snapshot: DerivedWorkspaceSnapshot | undefined) => S): S {
  const select = useCallback((state: WorkspaceState) => selector(state.snapshot), [selector]);
  return useStore(workspaceStore, select, sameJson);
}

/** The snapshot as it is now, for an operation that runs on a press rather than on every render. */
export function currentSnapshot(): DerivedWorkspaceSnapshot | undefined {
  return workspaceStore.getState().snapshot;
}
