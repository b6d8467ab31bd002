import { useStore } from '../kit/useStore';
import { workspaceStore, type WorkspaceState } from './workspaceStore';

/**
 * The selected part of the workspace store; the component renders again only
 * when that part changes (see `useStore` for selectors that build new values).
 */
export function useWorkspace<S>(selector: (state: WorkspaceState) => S, isEqual?: (a: S, b: S) => boolean): S {
  return useStore(workspaceStore, selector, isEqual);
}
