// One running window for a file whose tests also speak to its command socket:
// the socket's folder made free first, the hosted chat stand-in, the home,
// the window, and the workspace it made for itself; all put away after the
// last test. Call it inside a `describe`: it registers that block's hooks.
import { afterAll, afterEach, beforeAll } from 'vitest';
import { makeHome, saveScreenshot, startApp, type App, type Home } from '../harness';
import type { ModelServiceOptions } from '../standIns/modelServices';
import { startHostedChat, type HostedChat } from '../standIns/hostedChat';
import { waitForWorkspaceScope, type WorkspaceScope } from '../workspaceScope';
import { removeSocket, waitForSocketFree } from './cliClient';

export interface SocketWorkspace {
  readonly home: Home;
  readonly app: App;
  readonly chat: HostedChat;
  readonly scope: WorkspaceScope;
}

export interface SocketWorkspaceOptions {
  /** The keys the chat stand-in accepts. */
  services?: ModelServiceOptions;
  /** Prepares the home before the window starts. */
  seed?: (home: Home) => void;
  /** The screenshot a failing test leaves behind. */
  failureScreenshot?: string;
}

/** The window and its stand-ins, filled in before the first test runs. */
export function useSocketWorkspace(options: SocketWorkspaceOptions = {}): SocketWorkspace {
  const world = {} as { -readonly [K in keyof SocketWorkspace]: SocketWorkspace[K] };
  let createdDir = false;

  beforeAll(async () => {
    createdDir = await waitForSocketFree();
    world.chat = await startHostedChat(options.services);
    world.home = makeHome(world.chat.env);
    options.seed?.(world.home);
    world.app = await startApp(world.home);
    world.scope = await waitForWorkspaceScope(world.app);
  });

  afterEach(async (context) => {
    if (options.failureScreenshot && context.task.result?.state === 'fail')
      await saveScreenshot(world.app.driver, options.failureScreenshot);
  });

  afterAll(async () => {
    await world.app?.stop();
    await world.chat?.close();
    world.home?.remove();
    removeSocket(createdDir);
  });

  return world;
}
