// A reply's first send used to load and run the script of its turn, the model
// stream and the route while the person waited for the working row. With the
// conversation open and the window idle, they are loaded beforehand, one
// module a task, so no single step holds the window for all of them.

const REPLY_MODULES: (() => Promise<unknown>)[] = [
  () => import('./workspaceRefresh'),
  () => import('./turnRun'),
  () => import('../models/chatRoute'),
  () => import('../models/chatModels'),
  () => import('../models/nativeChat'),
  () => import('../projects/projectPrompt'),
];

/** How long the window is left alone before the first module is loaded. */
const QUIET_MS = 1_500;

let warming: Promise<void> | undefined;

/** Loads what a reply turn runs, once, while the window is idle. */
export function warmReplyPath(): Promise<void> {
  warming ??= (async () => {
    for (const [index, load] of REPLY_MODULES.entries()) {
      await new Promise((resolve) => setTimeout(resolve, index === 0 ? QUIET_MS : 50));
      // A module that cannot load now loads, or reports, on the send that needs it.
      await load().catch(() => undefined);
    }
  })();
  return warming;
}

let clientWarming: Promise<void> | undefined;

/**
 * Loads the hosted services' client library and builds its validators, once,
 * as a person starts writing a message: both held the window for up to 240 ms
 * as a first reply's request went out, and a window that is only read never
 * needs them.
 */
export function warmReplyClient(): Promise<void> {
  clientWarming ??= (async () => {
    // A library that cannot load now loads, or reports, on the send that needs it.
    const client = await import('../models/openRouterStream').catch(() => undefined);
    if (!client) return;
    // Its evaluation and its first reading are tasks of their own.
    await new Promise((resolve) => setTimeout(resolve, 50));
    await client.warmOpenRouterClient().catch(() => undefined);
  })();
  return clientWarming;
}
