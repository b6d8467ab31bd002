import { afterEach, describe, expect, it, vi } from 'vitest';
import { Channel, NOT_DESKTOP_MESSAGE, invoke, isDesktop, listen, mediaFileUrl } from './index';

afterEach(() => {
  delete window.__brivetHost;
});

describe('outside the desktop window', () => {
  it('reports no desktop and refuses commands with one sentence', async () => {
    expect(isDesktop()).toBe(false);
    await expect(invoke('app_info')).rejects.toBe(NOT_DESKTOP_MESSAGE);
    expect(listen('brivet://task-attention-open', () => {})).toBeTypeOf('function');
  });
});

describe('inside the desktop window', () => {
  it('passes commands, events and channels to the host', async () => {
    const sent: unknown[] = [];
    let delivered: ((message: unknown) => void) | undefined;
    window.__brivetHost = {
      invoke: vi.fn(async (cmd: string, args: unknown) => {
        sent.push(JSON.parse(JSON.stringify({ cmd, args })));
        return 'result';
      }),
      listen: vi.fn(() => () => {}),
      openChannel: vi.fn((onMessage) => {
        delivered = onMessage;
        return 'channel-1';
      }),
      closeChannel: vi.fn(),
    };
    const received: number[] = [];
    const channel = new Channel<number>((n) => received.push(n));
    await expect(invoke('test_channel_burst', { onMessage: channel, count: 2 })).resolves.toBe('result');
    expect(sent).toEqual([
      { cmd: 'test_channel_burst', args: { onMessage: { __brivetChannel: 'channel-1' }, count: 2 } },
    ]);
    delivered?.(7);
    expect(received).toEqual([7]);
  });
});

it('encodes each segment of a media path', () => {
  expect(mediaFileUrl('/home/a b/media/x#1.png')).toBe('brivet://media/home/a%20b/media/x%231.png');
});
