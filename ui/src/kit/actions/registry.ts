// A registry of the actions a person can trigger: buttons, menus and keyboard
// shortcuts all read it, so an action, its title and the check of whether it
// may run now are written in one place. An action runs at most once at a time.
// `enabled` decides from the registry's context: the state the action depends
// on, held in a store so a button follows it.
import { errorMessage } from '../errorMessage';
import { createStore, type Store } from '../store';
import {
  currentKeyPlatform,
  matchesShortcut,
  parseShortcut,
  type KeyCombination,
  type KeyPlatform,
  type ShortcutKeyEvent,
} from './shortcuts';

export interface Action<C = void> {
  /** Unique, such as "workspace.search". */
  id: string;
  /** What a person reads in the palette and on the button. */
  title: string;
  /** See shortcuts.ts: "Mod+T" is Ctrl+T here. */
  shortcut?: string;
  /** Asked before the action is offered or run; absent means always. */
  enabled?: (context: C) => boolean;
  perform: (context: C) => unknown;
}

export type ActionResult = { status: 'done' } | { status: 'skipped' } | { status: 'failed'; error: string };

export interface ActionsState<C = void> {
  /** In the order they were registered. */
  actions: readonly Action<C>[];
  running: ReadonlySet<string>;
}

interface Registered<C> {
  action: Action<C>;
  combination: KeyCombination | undefined;
}

export class ActionRegistry<C = void> {
  readonly store: Store<ActionsState<C>> = createStore<ActionsState<C>>({ actions: [], running: new Set() });
  private readonly registered = new Map<string, Registered<C>>();

  /** `context` holds what the actions' `enabled` and `perform` read; a registry without one has actions that take none. */
  constructor(readonly context?: Store<C>) {}

  /** Adds an action; returns the function that removes it again. Two actions with one id are a mistake in the code. */
  register(action: Action<C>): () => void {
    if (this.registered.has(action.id)) throw new Error(`An action "${action.id}" is already registered.`);
    const combination = action.shortcut === undefined ? undefined : parseShortcut(action.shortcut);
    this.registered.set(action.id, { action, combination });
    this.publish();
    return () => {
      if (this.registered.get(action.id)?.action !== action) return;
      this.registered.delete(action.id);
      this.publish();
    };
  }

  get(id: string): Action<C> | undefined {
    return this.registered.get(id)?.action;
  }

  isEnabled(id: string): boolean {
    const action = this.get(id);
    return (
      action !== undefined &&
      !this.store.getState().running.has(id) &&
      (action.enabled?.(this.currentContext()) ?? true)
    );
  }

  /** Runs the action unless it is unknown, disabled or already running; a failure comes back as its sentence. */
  async run(id: string): Promise<ActionResult> {
    const action = this.get(id);
    if (!action || !this.isEnabled(id)) return { status: 'skipped' };
    this.setRunning(id, true);
    try {
      await action.perform(this.currentContext());
      return { status: 'done' };
    } catch (error) {
      return { status: 'failed', error: errorMessage(error) };
    } finally {
      this.setRunning(id, false);
    }
  }

  /** The enabled action whose shortcut the key event is, if any. */
  forKeyEvent(event: ShortcutKeyEvent, platform: KeyPlatform = currentKeyPlatform()): Action<C> | undefined {
    for (const { action, combination } of this.registered.values()) {
      if (combination && matchesShortcut(event, combination, platform) && this.isEnabled(action.id)) return action;
    }
    return undefined;
  }

  /**
   * Runs the action of a key event and marks the event handled; true when it
   * was one. The outcome of the action reaches `onResult`.
   */
  handleKeyDown(event: KeyboardEvent, onResult?: (result: ActionResult) => void): boolean {
    const action = this.forKeyEvent(event);
    if (!action) return false;
    event.preventDefault();
    void this.run(action.id).then(onResult);
    return true;
  }

  private currentContext(): C {
    // Without a context store C is void: there is nothing to read.
    return this.context?.getState() as C;
  }

  private setRunning(id: string, running: boolean): void {
    this.store.setState((state) => {
      const next = new Set(state.running);
      if (running) next.add(id);
      else next.delete(id);
      return { ...state, running: next };
    });
  }

  private publish(): void {
    this.store.setState((state) => ({ ...state, actions: [...this.registered.values()].map(({ action }) => action) }));
  }
}
