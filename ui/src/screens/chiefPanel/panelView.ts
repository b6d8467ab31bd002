// What the panel's frame shows of its threads and its place: plain functions
// the panel's pieces share.
import { clampPosition, type Point } from '../../areas/behaviour/chief/panelGeometry';
import type { AgentEntry, Thread } from '../../areas/behaviour/chief/panelThreads';

/** The panel's place and shown thread, and whether it opens on the next load. */
export interface PanelState {
  position?: Point;
  activeThreadId?: string;
  reopen: boolean;
}

/** How many recent chats the thread switcher lists before "View older chats…". */
export const SWITCHER_CHATS = 5;

export function shortenHome(path: string): string {
  return path.replace(/^\/(home|Users)\/[^/]+/, '~');
}

export function isRunning(thread: Thread, running: Readonly<Record<string, string>>): boolean {
  return running[thread.id] !== undefined;
}

/** The stored panel state as far as it reads, with the panel kept inside the window. */
export function readPanelState(stored: Partial<PanelState>, size: { width: number; height: number }): PanelState {
  return {
    position: stored.position ? clampPosition(stored.position, size) : undefined,
    activeThreadId: typeof stored.activeThreadId === 'string' ? stored.activeThreadId : undefined,
    reopen: stored.reopen === true,
  };
}

/** The agent session a thread's newest run opened, for "Copy Session ID". */
export function latestSessionId(thread: Thread | undefined): string | undefined {
  const agents = (thread?.entries ?? []).filter((e): e is AgentEntry => e.role === 'agent' && !!e.sessionId);
  return agents[agents.length - 1]?.sessionId;
}

/** The thread switcher's items: the most recent chats, then a way to the older ones. */
export function switcherItems(recent: readonly Thread[]): { key: string; thread: Thread | undefined }[] {
  return [
    ...recent.slice(0, SWITCHER_CHATS).map((thread) => ({ key: thread.id, thread })),
    ...(recent.length > SWITCHER_CHATS ? [{ key: 'older', thread: undefined }] : []),
  ];
}

/** Whether a point lies inside a box, its edges included. */
export function insideBox(point: Point, box: { left: number; right: number; top: number; bottom: number }): boolean {
  return point.x >= box.left && point.x <= box.right && point.y >= box.top && point.y <= box.bottom;
}
