// A stand-in for the window host in unit tests: commands are answered by the
// given handlers (a thrown string or error becomes the command's rejection),
// and every call is recorded as JSON, the way the real bridge sends it.
// Events reach the page's listeners through `emit`.

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Record<string, CommandHandler>;
  callsOf(cmd: string): Record<string, unknown>[];
  /** Delivers an event of the native side to the page's listeners, as JSON. */
  emit(event: string, payload: unknown): void;
  remove(): void;
}

export function installFakeHost(handlers: Record<string, CommandHandler> = {}): FakeHost {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const host: FakeHost = {
    calls: [],
    handlers: { ...handlers },
    callsOf: (cmd) => host.calls.filter((call) => call.cmd === cmd).map((call) => call.args),
    emit(event, payload) {
      for (const listener of [...(listeners.get(event) ?? [])]) listener(JSON.parse(JSON.stringify(payload)));
    },
    remove: () => {
      delete window.__brivetHost;
    },
  };
  window.__brivetHost = {
    async invoke(cmd, args) {
      const sent = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
      host.calls.push({ cmd, args: sent });
      const handler = host.handlers[cmd];
      if (!handler) throw `Command ${cmd} not found`;
      try {
        return JSON.parse(JSON.stringify((await handler(sent)) ?? null)) as unknown;
      } catch (error) {
        throw error instanceof Error ? error.message : error;
      }
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    openChannel: () => 'channel',
    closeChannel: () => {},
  };
  return host;
}
