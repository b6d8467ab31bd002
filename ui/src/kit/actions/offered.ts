// Actions whose context is one item of a list (a message, a row): the list of
// them is fixed, and each item asks which are shown and which may run.
import type { Action } from './registry';

export interface ItemAction<C> extends Action<C> {
  /** Offered at all for this item; `enabled` then says whether it may run now. */
  shown?: (context: C) => boolean;
}

export interface OfferedAction<C, A extends ItemAction<C> = ItemAction<C>> {
  action: A;
  enabled: boolean;
}

/** The actions shown for the context, in their order, each with its enabled check's answer. */
export function offeredActions<C, A extends ItemAction<C>>(list: readonly A[], context: C): OfferedAction<C, A>[] {
  return list
    .filter((action) => action.shown?.(context) ?? true)
    .map((action) => ({ action, enabled: action.enabled?.(context) ?? true }));
}

/** Runs the action when it is shown and enabled for the context; true when it ran. */
export function runItemAction<C>(action: ItemAction<C> | undefined, context: C): boolean {
  if (!action || !(action.shown?.(context) ?? true) || !(action.enabled?.(context) ?? true)) return false;
  void action.perform(context);
  return true;
}
