// The window host's bridge as the page sees it, and the channels that carry
// one command call's stream of messages. Kept apart from the command maps so
// they can name `Channel` without importing the module that invokes them.

export interface BrivetHost {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  openChannel(onMessage: (message: unknown) => void): string;
  closeChannel(id: string): void;
}

declare global {
  interface Window {
    __brivetHost?: BrivetHost;
  }
}

export function host(): BrivetHost | undefined {
  return typeof window === 'undefined' ? undefined : window.__brivetHost;
}

/**
 * A stream of messages from one command call. Pass it as a command argument;
 * messages arrive in the order the native side sent them.
 */
export class Channel<T> {
  readonly id: string;
  onmessage: (message: T) => void;
  private readonly bridge: BrivetHost | undefined;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.bridge = host();
    this.id = this.bridge ? this.bridge.openChannel((message) => this.onmessage(message as T)) : '';
  }

  /** Stops delivery; later messages for this channel are dropped. */
  close(): void {
    this.bridge?.closeChannel(this.id);
  }

  toJSON(): { __brivetChannel: string } {
    return { __brivetChannel: this.id };
  }
}
