// The only module that talks to the window host: commands, events and
// channels. Outside the desktop window (a browser preview, unit tests) every
// command fails with one sentence and no event ever arrives. Commands and
// events are typed by the maps in ./commands.
import type { CommandName, CommandResult, EventMap, EventName, InvokeArguments } from './commands';
import { host } from './host';

export { Channel } from './host';

export const NOT_DESKTOP_MESSAGE = 'This needs the Brivet desktop app.';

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
