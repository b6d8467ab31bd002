import { describe, expect, it, vi } from 'vitest';
import { scope } from '../../data/conversations/testing/fixtures';

describe('the session registry', () => {
  it('keeps one session per scope and conversation, and shuts them all down when the page goes away', async () => {
    vi.resetModules();
    const { brivetChatSession } = await import('./registry');
    const first = brivetChatSession(scope, 'channel-general');
    expect(brivetChatSession({ ...scope }, 'channel-general')).toBe(first);
    const otherUser = brivetChatSession({ ...scope, userId: 'human-jordan' }, 'channel-general');
    expect(otherUser).not.toBe(first);
    const shutdowns = [vi.spyOn(first, 'shutdown'), vi.spyOn(otherUser, 'shutdown')];
    window.dispatchEvent(new Event('beforeunload'));
    expect(shutdowns.map((spy) => spy.mock.calls.length)).toEqual([1, 1]);
  });
});
