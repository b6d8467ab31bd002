// Loading what a view shows: one load at a time per view, the previous
// result kept while the same thing loads again, a failure as its sentence.
import { errorMessage } from '../errorMessage';
import { createStore, type Store } from '../store';

export type LoadState<T> =
  | { status: 'loading'; value: T | undefined }
  | { status: 'ready'; value: T }
  | { status: 'failed'; error: string; value: T | undefined };

export class Loader<T> {
  readonly store: Store<LoadState<T>> = createStore<LoadState<T>>({ status: 'loading', value: undefined });
  private current: AbortController | undefined;

  /**
   * Starts a load; a load still running is aborted and its answer dropped.
   * `keepValue` shows the previous result meanwhile (the same thing loading
   * again); otherwise the view starts empty.
   */
  async load(run: (signal: AbortSignal) => Promise<T>, keepValue: boolean): Promise<void> {
    this.current?.abort();
    const controller = new AbortController();
    this.current = controller;
    const kept = keepValue ? this.store.getState().value : undefined;
    this.store.setState({ status: 'loading', value: kept });
    try {
      const value = await run(controller.signal);
      if (this.current === controller) this.store.setState({ status: 'ready', value });
    } catch (error) {
      if (this.current === controller)
        this.store.setState({ status: 'failed', error: errorMessage(error), value: kept });
    }
  }

  /** The view went away: the running load is aborted and its answer dropped. */
  stop(): void {
    this.current?.abort();
    this.current = undefined;
  }
}
