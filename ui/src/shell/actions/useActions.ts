import { useEffect, useRef } from 'react';
import { useStore } from '../useStore';
import { actions, type ActionResult, type ActionsState } from './registry';

/** The selected part of the registered actions; renders again when it changes. */
export function useActions<S>(selector: (state: ActionsState) => S, isEqual?: (a: S, b: S) => boolean): S {
  return useStore(actions.store, selector, isEqual);
}

/** Registers an action while the component is mounted; the newest `perform` and `enabled` are the ones run. */
export function useRegisterAction(action: {
  id: string;
  title: string;
  shortcut?: string;
  enabled?: () => boolean;
  perform: () => unknown;
}): void {
  const latest = useRef(action);
  useEffect(() => {
    latest.current = action;
  });
  const { id, title, shortcut } = action;
  const conditional = action.enabled !== undefined;
  useEffect(
    () =>
      actions.register({
        id,
        title,
        shortcut,
        enabled: conditional ? () => latest.current.enabled?.() ?? true : undefined,
        perform: () => latest.current.perform(),
      }),
    [id, title, shortcut, conditional],
  );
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
