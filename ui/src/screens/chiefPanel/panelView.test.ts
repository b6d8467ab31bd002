import { describe, expect, it } from 'vitest';
import type { AgentEntry, Thread } from '../../areas/behaviour/chief/panelThreads';
import { latestSessionId, readPanelState, shortenHome, switcherItems } from './panelView';

const thread = (id: string, sessions: (string | undefined)[] = []): Thread => ({
  id,
  title: `Chat ${id}`,
  createdAt: 1,
  updatedAt: 1,
  entries: sessions.map((sessionId, index): AgentEntry => ({
    id: `agent-${index}`,
    role: 'agent',
    agent: 'codex',
    events: [],
    status: 'done',
    changedFiles: [],
    exitCode: 0,
    sessionId,
  })),
});

describe('panel view', () => {
  it.each([
    ['/home/ada/brivet', '~/brivet'],
    ['/Users/ada/src/brivet', '~/src/brivet'],
    ['/opt/brivet', '/opt/brivet'],
    ['/srv/home/ada/brivet', '/srv/home/ada/brivet'],
  ])('shortens %s to %s', (path, shown) => {
    expect(shortenHome(path)).toBe(shown);
  });

  it('reads a stored panel state, dropping what is not its own and keeping the panel inside the window', () => {
    const window = { width: 1200, height: 800 };
    expect(readPanelState({ position: { x: 5000, y: -40 }, activeThreadId: 'thread-1', reopen: true }, window)).toEqual(
      { position: { x: 1200 - 440 - 8, y: 8 }, activeThreadId: 'thread-1', reopen: true },
    );
    const odd = { activeThreadId: 7, reopen: 'yes' } as unknown as Parameters<typeof readPanelState>[0];
    expect(readPanelState(odd, window)).toEqual({ position: undefined, activeThreadId: undefined, reopen: false });
  });

  it('copies the session of the newest run that opened one', () => {
    expect(latestSessionId(thread('a', ['s1', 's2', undefined]))).toBe('s2');
    expect(latestSessionId(thread('a', [undefined]))).toBeUndefined();
    expect(latestSessionId(undefined)).toBeUndefined();
  });

  it('lists five recent chats in the switcher, then the way to the older ones', () => {
    const five = ['1', '2', '3', '4', '5'].map((id) => thread(id));
    expect(switcherItems(five).map((item) => item.key)).toEqual(['1', '2', '3', '4', '5']);
    expect(switcherItems([...five, thread('6')]).map((item) => item.key)).toEqual(['1', '2', '3', '4', '5', 'older']);
  });
});
