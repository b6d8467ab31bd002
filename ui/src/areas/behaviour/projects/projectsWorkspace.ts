// The interface's one live view of a scope's project store. Everything it
// holds belongs to the scope's key (the scope's JSON text); a load answer
// that arrives after the key changed, after a newer load started or after
// the view was closed is dropped, and changes go through one gate so only
// one runs at a time.
import type { ChatScope } from '../../data/journal/records';
import type { ProjectChange, Projects } from '../../../native/projectRecords';
import { errorMessage } from '../../../kit/errorMessage';
import { createStore, type Store } from '../../../kit/store';

/** The window event that asks every view of the store to load it again. */
export const PROJECTS_CHANGED_EVENT = 'brivet-projects-changed';
export const EMPTY_PROJECTS: Projects = { projects: [], brivets: {} };
export const CHANGE_IN_FLIGHT = 'Wait for the current workspace change to finish, then try again.';
export const WORKSPACE_UNAVAILABLE = 'This workspace is unavailable.';

export interface ProjectsBackend {
  available: () => boolean;
  load: (scope: ChatScope) => Promise<Projects>;
  change: (scope: ChatScope, change: ProjectChange) => Promise<Projects | null>;
  reveal: (scope: ChatScope, projectId: string, linkId: string) => Promise<void>;
}

export interface ProjectsState {
  key: string;
  scope: ChatScope | undefined;
  loaded: { key: string; data: Projects } | undefined;
  error: { key: string; text: string } | undefined;
  busy: boolean;
}

/** What a view of the store reads. */
export interface ProjectsView {
  data: Projects;
  error: string | undefined;
  available: boolean;
  ready: boolean;
  busy: boolean;
}

export interface ChangeOptions {
  throwOnError?: boolean;
}

export interface ProjectsWorkspace {
  store: Store<ProjectsState>;
  /** Follows a scope; a new key drops everything of the old one and loads. */
  setScope: (scope: ChatScope | undefined) => void;
  reload: () => void;
  retry: () => void;
  change: (change: ProjectChange, options?: ChangeOptions) => Promise<Projects | null | undefined>;
  reveal: (projectId: string, linkId: string, options?: ChangeOptions) => Promise<void>;
  /** Answers that arrive from now on are dropped. */
  close: () => void;
}

export function scopeKey(scope: ChatScope | undefined): string {
  return scope ? JSON.stringify(scope) : '';
}

export function projectsView(state: ProjectsState, available: boolean): ProjectsView {
  const ready = state.loaded !== undefined && state.loaded.key === state.key && state.key !== '';
  return {
    data: ready ? state.loaded!.data : EMPTY_PROJECTS,
    error: state.error?.key === state.key ? state.error.text : undefined,
    available,
    ready,
    busy: state.busy,
  };
}

export function createProjectsWorkspace(backend: ProjectsBackend): ProjectsWorkspace {
  const store = createStore<ProjectsState>({
    key: '',
    scope: undefined,
    loaded: undefined,
    error: undefined,
    busy: false,
  });
  let loadSequence = 0;
  let closed = false;
  let inFlight = false;

  const load = () => {
    const { key, scope } = store.getState();
    if (key === '' || !scope || !backend.available()) return;
    const sequence = ++loadSequence;
    const current = () => !closed && sequence === loadSequence && store.getState().key === key;
    backend.load(scope).then(
      (data) => {
        if (current()) store.setState((state) => ({ ...state, loaded: { key, data } }));
      },
      (error: unknown) => {
        if (current()) store.setState((state) => ({ ...state, error: { key, text: errorMessage(error) } }));
      },
    );
  };

  const gate = async <T>(options: ChangeOptions | undefined, run: (scope: ChatScope) => Promise<T>) => {
    const { scope } = store.getState();
    if (!scope || !backend.available() || inFlight) {
      if (options?.throwOnError) throw new Error(inFlight ? CHANGE_IN_FLIGHT : WORKSPACE_UNAVAILABLE);
      return undefined;
    }
    inFlight = true;
    const key = store.getState().key;
    store.setState((state) => ({ ...state, busy: true, error: undefined }));
    try {
      return await run(scope);
    } catch (error) {
      if (store.getState().key === key) {
        store.setState((state) => ({ ...state, error: { key, text: errorMessage(error) } }));
      }
      if (options?.throwOnError) throw error instanceof Error ? error : new Error(errorMessage(error));
      return undefined;
    } finally {
      inFlight = false;
      store.setState((state) => ({ ...state, busy: false }));
    }
  };

  return {
    store,
    setScope(scope) {
      const key = scopeKey(scope);
      if (key === store.getState().key) return;
      store.setState((state) => ({ ...state, key, scope, loaded: undefined, error: undefined }));
      load();
    },
    reload: load,
    retry() {
      store.setState((state) => ({ ...state, error: undefined }));
      load();
    },
    change: (change, options) =>
      gate(options, async (scope) => {
        const key = scopeKey(scope);
        const next = await backend.change(scope, change);
        if (next !== null && store.getState().loaded?.key === key) {
          store.setState((state) => ({ ...state, loaded: { key, data: next } }));
        }
        return next;
      }),
    reveal: async (projectId, linkId, options) => {
      await gate(options, (scope) => backend.reveal(scope, projectId, linkId));
    },
    close() {
      closed = true;
    },
  };
}
