import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type CommandHandler } from '../../../native/testing/fakeHost';

type Module = typeof import('./taskNotifications');
let notifications: Module;

// Each test starts a fresh page: the module's in-memory sent set and flags start empty.
beforeEach(async () => {
  vi.resetModules();
  window.localStorage.clear();
  notifications = await import('./taskNotifications');
});
afterEach(() => delete window.__brivetHost);

const notice = {
  id: 'task-abc-def',
  conversationId: 'dm-hermes',
  status: 'needs_input' as const,
  brivetName: 'Hermes',
  message: 'Which branch should I use?',
};

function desktop(handlers: Record<string, CommandHandler> = {}) {
  return installFakeHost({
    task_notification_permission: () => 'granted',
    send_task_notification: () => null,
    take_task_notification_activations: () => [],
    ...handlers,
  });
}

describe('raising a task notification', () => {
  it('clips the title and body to one line each', async () => {
    const host = desktop();
    const name = `${'N'.repeat(58)} ${'x'.repeat(11)}`;
    const result = await notifications.notifyTaskAttention({
      ...notice,
      brivetName: name,
      message: 'First  line\n\nsecond\tline',
    });
    expect(result).toEqual({ delivered: true });
    expect(host.callsOf('send_task_notification')).toEqual([
      {
        id: notice.id,
        conversationId: notice.conversationId,
        title: `${'N'.repeat(58)}… needs your input`,
        body: 'First line second line',
      },
    ]);
  });

  it('sends one state once: concurrent calls share a delivery, later calls report it delivered', async () => {
    const host = desktop();
    const both = await Promise.all([
      notifications.notifyTaskAttention(notice),
      notifications.notifyTaskAttention(notice),
    ]);
    expect(both).toEqual([{ delivered: true }, { delivered: true }]);
    await expect(notifications.notifyTaskAttention(notice)).resolves.toEqual({ delivered: true });
    await notifications.notifyTaskAttention({ ...notice, id: 'task-abc-xyz', status: 'blocked' });
    expect(host.callsOf('send_task_notification').map((call) => [call.id, call.title])).toEqual([
      ['task-abc-def', 'Hermes needs your input'],
      ['task-abc-xyz', 'Hermes is blocked'],
    ]);
  });

  it('asks for permission once per installation, and treats a later prompt as off', async () => {
    const host = desktop({ task_notification_permission: ({ request }) => (request ? 'prompt' : 'prompt') });
    const first = await notifications.notifyTaskAttention(notice);
    const second = await notifications.notifyTaskAttention({ ...notice, id: 'task-abc-other' });
    expect(first).toEqual({ delivered: false, error: notifications.NOTIFICATIONS_OFF });
    expect(second).toEqual({ delivered: false, error: notifications.NOTIFICATIONS_OFF });
    expect(host.callsOf('task_notification_permission')).toEqual([
      { request: false },
      { request: true },
      { request: false },
    ]);
    expect(host.callsOf('send_task_notification')).toEqual([]);
  });

  it('leaves no sent mark after a failed delivery, so a retry sends', async () => {
    let refuse = true;
    desktop({
      send_task_notification: () => {
        if (refuse)
          throw new Error(
            'Enable Brivet in System Settings → Notifications → Brivet → Allow Notifications, then retry.',
          );
        return null;
      },
    });
    await expect(notifications.notifyTaskAttention(notice)).resolves.toEqual({
      delivered: false,
      error: notifications.NOTIFICATIONS_OFF,
    });
    refuse = false;
    await expect(notifications.notifyTaskAttention(notice)).resolves.toEqual({ delivered: true });
  });

  it.each([
    ['a blank question', { message: '  ' }],
    ['a control character in the id', { id: 'task-\n' }],
    ['a working status', { status: 'working' }],
  ])('refuses %s before asking anything', async (_name, patch) => {
    const host = desktop();
    const result = await notifications.notifyTaskAttention({ ...notice, ...patch } as typeof notice);
    expect(result.delivered).toBe(false);
    expect(result.error).toMatch(/^A task notification needs a stable ID/);
    expect(host.calls).toEqual([]);
  });

  it('sends nothing once the task no longer wants it', async () => {
    const host = desktop();
    await expect(notifications.notifyTaskAttention(notice, { shouldDeliver: () => false })).resolves.toEqual({
      delivered: false,
    });
    const failing = () => {
      throw new Error('gone');
    };
    await expect(notifications.notifyTaskAttention(notice, { shouldDeliver: failing })).resolves.toEqual({
      delivered: false,
      error: 'Could not verify the pending task: gone',
    });
    expect(host.callsOf('send_task_notification')).toEqual([]);
  });

  it('reports the browser preview', async () => {
    await expect(notifications.notifyTaskAttention(notice)).resolves.toEqual({
      delivered: false,
      error: 'Task notifications require the installed Brivet desktop app.',
    });
  });
});

describe('classifying notification errors', () => {
  it.each([
    ['Permission denied', true],
    ['Notifications are not allowed', true],
    ['notification not authorized', true],
    ['UNErrorDomain error Code = 1', true],
    ['UNErrorDomain error Code=12', false],
    ['The daemon went away', false],
  ])('%s', (text, denial) => {
    expect(notifications.taskNotificationErrorMessage(text) === notifications.NOTIFICATIONS_OFF).toBe(denial);
  });
});

describe('notification clicks', () => {
  it('hands each click to the handler once, live clicks and queued ones alike', async () => {
    const host = desktop({
      take_task_notification_activations: () => [
        { id: 'task-1', conversationId: 'dm-a' },
        { id: 'task-2', conversationId: 'dm-a' },
        { id: '', conversationId: 'dm-a' },
      ],
    });
    const handler = vi.fn();
    const stop = await notifications.listenForTaskNotificationActivation(handler);
    host.emit('brivet://task-attention-open', { id: 'task-1', conversationId: 'dm-a' });
    host.emit('brivet://task-attention-open', { id: 'task-3', conversationId: 'dm-a' });
    stop();
    host.emit('brivet://task-attention-open', { id: 'task-4', conversationId: 'dm-a' });
    expect(handler.mock.calls.map(([activation]) => (activation as { id: string }).id)).toEqual([
      'task-1',
      'task-2',
      'task-3',
    ]);
  });

  it('stops listening and fails when the queued clicks cannot be taken', async () => {
    const host = desktop({
      take_task_notification_activations: () => {
        throw new Error('Centre gone.');
      },
    });
    const handler = vi.fn();
    await expect(notifications.listenForTaskNotificationActivation(handler)).rejects.toThrow('Centre gone.');
    host.emit('brivet://task-attention-open', { id: 'task-1', conversationId: 'dm-a' });
    expect(handler).not.toHaveBeenCalled();
  });
});
