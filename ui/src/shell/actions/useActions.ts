import { useEffect, useMemo, useRef } from 'react';
import type { ActionResult, ActionsState } from '../../kit/actions/registry';
import { useActionState, type ActionState } from '../../kit/actions/useActionState';
import { useStore } from '../../kit/useStore';
import { useShellOperations } from '../ShellContext';
import type { ShellItemAction, ShellItemContext } from './operationActions';
import { actions, shellActivity, type ShellActionContext } from './windowActions';

const whole = <T>(state: T) => state;

/** The selected part of the registered actions; renders again when it changes. */
export function useActions<S>(
  selector: (state: ActionsState<ShellActionContext>) => S,
  isEqual?: (a: S, b: S) => boolean,
): S {
  return useStore(actions.store, selector, isEqual);
}

/** A window action as its button shows it: title, whether it may run now, and the run. */
export function useWindowAction(id: string): ActionState | undefined {
  return useActionState(actions, id);
}

export interface ActionSpec {
  id: string;
  title: string;
  shortcut?: string;
  enabled?: (context: ShellActionContext) => boolean;
  perform: () => unknown;
}

/** Registers an action while the component is mounted; the newest `perform` and `enabled` are the ones run. */
export function useRegisterAction(action: ActionSpec): void {
  useRegisterActions([action]);
}

/**
 * Registers several actions while the component is mounted. They are
 * registered again only when an id, title or shortcut changes; the newest
 * `perform` and `enabled` of each are the ones run.
 */
export function useRegisterActions(list: readonly ActionSpec[]): void {
  const latest = useRef(list);
  useEffect(() => {
    latest.current = list;
  });
  const signature = JSON.stringify(
    list.map(({ id, title, shortcut, enabled }) => [id, title, shortcut ?? null, enabled !== undefined]),
  );
  useEffect(() => {
    const current = (id: string) => latest.current.find((action) => action.id === id);
    const specs = JSON.parse(signature) as [string, string, string | null, boolean][];
    const removers = specs.map(([id, title, shortcut, conditional]) =>
      actions.register({
        id,
        title,
        shortcut: shortcut ?? undefined,
        enabled: conditional ? (context) => current(id)?.enabled?.(context) ?? true : undefined,
        perform: () => current(id)?.perform(),
      }),
    );
    return () => {
      for (const remove of removers) remove();
    };
  }, [signature]);
}

/** Runs the registered action of every key press anywhere in the window; failures reach `onFailure`. */
export function useActionShortcuts(onFailure: (error: string) => void): void {
  const latest = useRef(onFailure);
  useEffect(() => {
    latest.current = onFailure;
  });
  useEffect(() => {
    const report = (result: ActionResult) => {
      if (result.status === 'failed') latest.current(result.error);
    };
    const onKeyDown = (event: KeyboardEvent) => void actions.handleKeyDown(event, report);
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}

/** The shell's item actions against the shell as it is now: whether one may run for an item, and running it. */
export function useShellItemActions() {
  const activity = useStore(shellActivity, whole);
  const operations = useShellOperations();
  return useMemo(() => {
    const context = <I>(item: I): ShellItemContext<I> => ({ activity, operations, item });
    return {
      /** Offered at all for the item, and whether it may run now. */
      offered: <I>(action: ShellItemAction<I>, item: I) => ({
        shown: action.shown?.(context(item)) ?? true,
        enabled: (action.shown?.(context(item)) ?? true) && (action.enabled?.(context(item)) ?? true),
      }),
      /** Runs the action for the item when it may; resolves false when it did not run, rejects with a failure. */
      perform: async <I>(action: ShellItemAction<I>, item: I): Promise<boolean> => {
        // The activity may have moved since the render: the check reads it as it is now.
        const now = { activity: shellActivity.getState(), operations, item };
        if (!(action.shown?.(now) ?? true) || !(action.enabled?.(now) ?? true)) return false;
        await action.perform(now);
        return true;
      },
    };
  }, [activity, operations]);
}
