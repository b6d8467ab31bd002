// The only module that talks to the window host: commands, events and
// channels. Outside the desktop window (a browser preview, unit tests) every
// command fails with one sentence and no event ever arrives. Commands and
// events are typed by the maps in ./commands.
import type { CommandName, CommandResult, EventMap, EventName, InvokeArguments } from './commands';

interface BrivetHost {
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

export const NOT_DESKTOP_MESSAGE = 'This needs the Brivet desktop app.';

function host(): BrivetHost | undefined {
  return typeof window === 'undefined' ? undefined : window.__brivetHost;
}

export function isDesktop(): boolean {
  return host() !== undefined;
}

/**
 * Calls a native command. Resolves with its result; rejects with the
 * command's error sentence (a string), shown to the user unchanged.
 */
export function invoke<C extends CommandName>(name: C, ...[args]: InvokeArguments<C>): Promise<CommandResult<C>> {
  const bridge = host();
  if (!bridge) return Promise.reject(NOT_DESKTOP_MESSAGE);
  return bridge.invoke(name, args ?? {});
}

/** Follows a named event of the native side; returns the function that stops it. */
export function listen<E extends EventName>(event: E, handler: (payload: EventMap[E]) => void): () => void {
  const bridge = host();
  if (!bridge) return () => {};
  return bridge.listen(event, handler as (payload: unknown) => void);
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

/** The address under which the window shows a stored media file. */
export function mediaFileUrl(path: string): string {
  return 'brivet://media' + path.split('/').map(encodeURIComponent).join('/');
}

/** Runs the handler when the page is about to go away; returns the function that stops it. */
export function onBeforeUnload(handler: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  window.addEventListener('beforeunload', handler);
  return () => window.removeEventListener('beforeunload', handler);
}
