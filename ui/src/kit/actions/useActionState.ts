import { useSyncExternalStore } from 'react';
import { useStore } from '../useStore';
import type { ActionRegistry, ActionResult } from './registry';

export interface ActionState {
  title: string;
  shortcut: string | undefined;
  /** The action's own check on the registry's context, and not already running. */
  enabled: boolean;
  running: boolean;
  run: () => Promise<ActionResult>;
}

const noContext = () => () => {};
const whole = <T>(state: T) => state;

/**
 * One registered action as a button shows it, following the registry and its
 * context; undefined while no action has the id.
 */
export function useActionState<C>(registry: ActionRegistry<C>, id: string): ActionState | undefined {
  const registered = useStore(registry.store, whole);
  // Read so a change of the context renders the button again.
  const context = registry.context;
  useSyncExternalStore(context?.subscribe ?? noContext, () => context?.getState());
  const action = registered.actions.find((candidate) => candidate.id === id);
  if (!action) return undefined;
  return {
    title: action.title,
    shortcut: action.shortcut,
    enabled: registry.isEnabled(id),
    running: registered.running.has(id),
    run: () => registry.run(id),
  };
}
