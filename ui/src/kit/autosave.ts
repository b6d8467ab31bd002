import { errorMessage } from './errorMessage';

export interface AutosaveStatus {
  saving: boolean;
  dirty: boolean;
  error: string;
  status: 'Saved' | 'Saving…' | 'Saving changes…' | 'Could not save';
}

export type AutosaveSave<T> = (value: T) => Promise<unknown>;

interface Latest<T> {
  value: T;
  key: string;
  enabled: boolean;
  save: AutosaveSave<T>;
  delay: number;
}

const DEFAULT_DELAY_MS = 500;

// Values are compared by their JSON text, so an edit back to the saved value
// counts as clean.
function keyOf(value: unknown): string {
  return String(JSON.stringify(value));
}

/**
 * Debounces saves of an edited value, runs one save at a time and reports the
 * status in fixed words. A failed value is not retried until it changes or
 * `retry` is called.
 */
export class AutosaveController<T> {
  private latest: Latest<T> | undefined;
  private acknowledged: string | undefined;
  private base: string | undefined;
  private running = false;
  private active: Promise<void> | undefined;
  private failure: { key: string; message: string } | undefined;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private listener: ((status: AutosaveStatus) => void) | undefined;
  private current: AutosaveStatus = { saving: false, dirty: false, error: '', status: 'Saved' };

  subscribe(listener: (status: AutosaveStatus) => void): () => void {
    this.listener = listener;
    return () => {
      if (this.listener === listener) this.listener = undefined;
    };
  }

  snapshot(): AutosaveStatus {
    return this.current;
  }

  update(value: T, savedValue: unknown, enabled: boolean, save: AutosaveSave<T>, delay = DEFAULT_DELAY_MS): void {
    const savedKey = keyOf(savedValue);
    if (savedKey !== this.base) {
      // Saved or reloaded from outside: that value is known to be stored.
      this.base = savedKey;
      this.acknowledged = savedKey;
    }
    const key = keyOf(value);
    if (this.failure && this.failure.key !== key) this.failure = undefined;
    this.latest = { value, key, enabled, save, delay };
    this.schedule();
  }

  flush(): Promise<void> {
    this.cancelTimer();
    if (this.running) return this.active ?? Promise.resolve();
    const latest = this.latest;
    if (!latest || !latest.enabled || latest.key === this.acknowledged || this.failure?.key === latest.key) {
      return Promise.resolve();
    }
    this.running = true;
    this.publish();
    const { value, key, save } = latest;
    this.active = (async () => {
      try {
        await save(value);
        this.acknowledged = key;
        this.failure = undefined;
      } catch (error) {
        this.failure = { key, message: errorMessage(error) };
      } finally {
        this.running = false;
        this.active = undefined;
        if (this.failure && this.failure.key !== this.latest?.key) this.failure = undefined;
        // A value changed during the save is saved next.
        this.schedule();
      }
    })();
    return this.active;
  }

  /** Saves until the latest value is stored: true, or false once a save failed. */
  async drain(): Promise<boolean> {
    await this.flush();
    if (this.failure) return false;
    if (this.latest?.enabled && this.latest.key !== this.acknowledged) return this.drain();
    return true;
  }

  retry(): Promise<void> {
    this.failure = undefined;
    return this.flush();
  }

  /** The component went away: a pending edit is saved at once, without waiting for the delay. */
  detach(): void {
    this.listener = undefined;
    this.cancelTimer();
    void this.flush();
  }

  private schedule(): void {
    this.cancelTimer();
    this.publish();
    const latest = this.latest;
    if (
      !this.running &&
      latest &&
      latest.enabled &&
      latest.key !== this.acknowledged &&
      this.failure?.key !== latest.key
    ) {
      this.timer = setTimeout(() => void this.flush(), latest.delay);
    }
  }

  private cancelTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private publish(): void {
    const latest = this.latest;
    const dirty = latest !== undefined && latest.key !== this.acknowledged;
    const error = latest && this.failure?.key === latest.key ? this.failure.message : '';
    const next: AutosaveStatus = {
      saving: this.running,
      dirty,
      error,
      status: this.running ? 'Saving…' : error ? 'Could not save' : dirty ? 'Saving changes…' : 'Saved',
    };
    if (keyOf(next) === keyOf(this.current)) return;
    this.current = next;
    this.listener?.(next);
  }
}
