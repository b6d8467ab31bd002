import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../../native/testing/fakeHost';
import { notificationCenter } from './notificationCenter';

afterEach(() => delete window.__brivetHost);

const notice = {
  id: 'task-1:needs_input',
  conversationId: 'dm-brivet-hermes',
  title: 'Hermes needs your input',
  body: 'Which branch?',
};

describe('in the desktop app', () => {
  it('asks, sends, takes queued clicks and follows new ones through the native centre', async () => {
    const host = installFakeHost({
      task_notification_permission: ({ request }) => (request ? 'granted' : 'prompt'),
      send_task_notification: () => null,
      take_task_notification_activations: () => [{ id: 'task-0', conversationId: 'dm-brivet-hermes' }],
    });
    const center = notificationCenter();
    expect(center.available).toBe(true);
    await expect(center.permission(false)).resolves.toBe('prompt');
    await expect(center.permission(true)).resolves.toBe('granted');
    await center.send(notice);
    expect(host.callsOf('send_task_notification')).toEqual([notice]);
    await expect(center.takeActivations()).resolves.toEqual([{ id: 'task-0', conversationId: 'dm-brivet-hermes' }]);

    const clicks = vi.fn();
    const stop = center.onActivation(clicks);
    host.emit('brivet://task-attention-open', { id: 'task-1', conversationId: 'dm-brivet-hermes' });
    stop();
    host.emit('brivet://task-attention-open', { id: 'task-2', conversationId: 'dm-brivet-hermes' });
    expect(clicks.mock.calls).toEqual([[{ id: 'task-1', conversationId: 'dm-brivet-hermes' }]]);
    await expect(center.openSettings()).rejects.toBe('Command open_task_notification_settings not found');
  });
});

describe('in the browser preview', () => {
  it('has no centre: nothing is sent, no click arrives, the permission is unavailable', async () => {
    const center = notificationCenter();
    expect(center.available).toBe(false);
    await expect(center.permission(true)).resolves.toBe('unavailable');
    await expect(center.send(notice)).rejects.toBe('This needs the Brivet desktop app.');
    await expect(center.takeActivations()).resolves.toEqual([]);
    await expect(center.openSettings()).rejects.toBe('This needs the Brivet desktop app.');
    expect(center.onActivation(() => {})).toBeTypeOf('function');
  });
});
