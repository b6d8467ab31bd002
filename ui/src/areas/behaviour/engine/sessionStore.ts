// A session's visible state: replaced as a whole on every change, so a
// listener always reads a consistent snapshot.
import type { LocalChatMessage } from '../../data/journal/records';
import type { SessionState } from '../../data/conversations/types';

export function initialSessionState(): SessionState {
  return {
    messages: [],
    loading: false,
    busy: false,
    events: [],
    capabilities: {},
    remoteRuns: {},
    zeusRequests: {},
  };
}

export class SessionStore {
  private state: SessionState = initialSessionState();
  private readonly listeners = new Set<() => void>();

  snapshot(): SessionState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  update(change: Partial<SessionState> | ((state: SessionState) => Partial<SessionState>)): void {
    const patch = typeof change === 'function' ? change(this.state) : change;
    const next: SessionState = { ...this.state, ...patch };
    // An absent optional field is removed, never kept as undefined.
    for (const key of Object.keys(patch) as (keyof SessionState)[]) {
      if (patch[key] === undefined) delete next[key];
    }
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  /** Resolves at the first state that satisfies the predicate (at once when this one does). */
  until(predicate: (state: SessionState) => boolean): Promise<void> {
    if (predicate(this.state)) return Promise.resolve();
    return new Promise((resolve) => {
      const stop = this.subscribe(() => {
        if (!predicate(this.state)) return;
        stop();
        resolve();
      });
    });
  }

  /** Shows a message: replaces the displayed copy with its id, or adds it at the end. */
  show(message: LocalChatMessage): void {
    this.update(({ messages }) => {
      const index = messages.findIndex((shown) => shown.id === message.id);
      if (index === -1) return { messages: [...messages, message] };
      const next = [...messages];
      next[index] = message;
      return { messages: next };
    });
  }

  remove(messageId: string): void {
    this.update(({ messages }) => ({ messages: messages.filter((shown) => shown.id !== messageId) }));
  }
}
