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
