// The Hugging Face search of the soul picker: it waits until typing pauses,
// runs one search at a time, pages on request, and drops answers that belong
// to a search the user has already moved on from.
import { errorMessage } from '../../../kit/errorMessage';
import { createStore, type Store } from '../../../kit/store';
import { searchHuggingFace, type HuggingFaceModel, type HuggingFacePage } from './huggingFace';

export const SEARCH_DELAY_MS = 300;

export interface HuggingFaceSearchState {
  query: string;
  task: string;
  searching: boolean;
  models: HuggingFaceModel[];
  next: string | undefined;
  error: string;
  loadingMore: boolean;
  moreError: string;
}

type Search = (query: string, task: string, signal: AbortSignal, cursor?: string) => Promise<HuggingFacePage>;

export class HuggingFaceSearch {
  readonly store: Store<HuggingFaceSearchState>;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private controller: AbortController | undefined;
  /** Counts searches; an answer is used only while its search is still the current one. */
  private generation = 0;
  private closed = false;

  constructor(
    query = '',
    task = 'text-generation',
    private readonly search: Search = searchHuggingFace,
  ) {
    this.store = createStore<HuggingFaceSearchState>({
      query,
      task,
      searching: false,
      models: [],
      next: undefined,
      error: '',
      loadingMore: false,
      moreError: '',
    });
    this.schedule();
  }

  private set(change: Partial<HuggingFaceSearchState>): void {
    this.store.setState((state) => ({ ...state, ...change }));
  }

  /** Starts over after the pause: a pending or running search is dropped. */
  private schedule(): void {
    if (this.closed) return;
    clearTimeout(this.timer);
    this.controller?.abort();
    this.generation += 1;
    this.set({ searching: true, error: '', loadingMore: false, moreError: '' });
    this.timer = setTimeout(() => void this.run(), SEARCH_DELAY_MS);
  }

  private async run(): Promise<void> {
    const generation = this.generation;
    const controller = new AbortController();
    this.controller = controller;
    const { query, task } = this.store.getState();
    try {
      const page = await this.search(query, task, controller.signal);
      if (generation !== this.generation) return;
      this.set({ searching: false, models: page.models, next: page.next });
    } catch (error) {
      if (generation !== this.generation) return;
      this.set({ searching: false, models: [], next: undefined, error: errorMessage(error) });
    }
  }

  setQuery(query: string): void {
    this.set({ query });
    this.schedule();
  }

  setTask(task: string): void {
    this.set({ task });
    this.schedule();
  }

  retry(): void {
    this.schedule();
  }

  /** Appends the next page; a failure leaves the shown models and offers a retry. */
  async loadMore(): Promise<void> {
    const state = this.store.getState();
    if (this.closed || state.searching || state.loadingMore || state.next === undefined) return;
    const generation = this.generation;
    const controller = new AbortController();
    this.controller = controller;
    this.set({ loadingMore: true, moreError: '' });
    try {
      const page = await this.search(state.query, state.task, controller.signal, state.next);
      if (generation !== this.generation) return;
      const known = new Set(this.store.getState().models.map((model) => model.id));
      this.set({
        loadingMore: false,
        models: [...this.store.getState().models, ...page.models.filter((model) => !known.has(model.id))],
        next: page.next,
      });
    } catch (error) {
      if (generation !== this.generation) return;
      this.set({ loadingMore: false, moreError: errorMessage(error) || 'Could not load more models.' });
    }
  }

  /** Searches again after `close`, for a view that is shown again. */
  resume(): void {
    if (!this.closed) return;
    this.closed = false;
    this.schedule();
  }

  /** Stops everything: the dialog is gone. */
  close(): void {
    this.closed = true;
    this.generation += 1;
    clearTimeout(this.timer);
    this.controller?.abort();
  }
}

/** The status line under the results. */
export function huggingFaceStatus(state: HuggingFaceSearchState): string {
  if (state.searching) return 'Searching Hugging Face…';
  if (state.error) return state.error;
  if (state.models.length === 0) return 'No Transformers models match this search and task.';
  return `${state.models.length} models shown${state.next !== undefined ? ' · More available' : ''}`;
}
