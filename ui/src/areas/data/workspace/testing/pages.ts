// Shared set-up of the workspace tests: a desktop host with an in-memory
// version store and an empty journal, and a freshly loaded workspace module.
import { vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../../native/testing/fakeHost';
import { fakeVersionStore, type FakeVersionStore } from '../../versions/testing/fakeVersionStore';

export interface DesktopWorkspace {
  host: FakeHost;
  store: FakeVersionStore;
  workspace: typeof import('../index');
}

/** A newly loaded page in the desktop app, its version store empty unless given. */
export async function desktopWorkspace(store: FakeVersionStore = fakeVersionStore()): Promise<DesktopWorkspace> {
  const host = installFakeHost({ ...store.handlers, chat_history_previews: () => ({}) });
  vi.resetModules();
  return { host, store, workspace: await import('../index') };
}

export async function previewWorkspace(): Promise<typeof import('../index')> {
  delete window.__brivetHost;
  vi.resetModules();
  return import('../index');
}

export function storedRecord(): { version: number; apiOrigin: string; state: import('../types').WorkspaceSnapshot } {
  return JSON.parse(localStorage.getItem('brivet.workspace.local.v1') ?? 'null');
}
