import { describe, expect, it } from 'vitest';
import { createConversationEvent } from '../../data/conversations/events';
import { LaneScheduler } from './lanes';
import { ana, an, general, message, scope } from '../../data/conversations/testing/fixtures';
import type { Delivery } from '../../data/conversations/types';
import type { BrivetConfiguration } from '../../data/workspace/types';

function delivery(brivet: BrivetConfiguration, conversationId = general.id): Delivery {
  const event = createConversationEvent(
    scope,
    { ...general, id: conversationId },
    message({ body: 'x', conversationId }),
  );
  return { event, brivet, receipt: {} as Delivery['receipt'] };
}

function gate() {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { open, opened };
}

describe('lanes', () => {
  it('run one Brivet one event at a time, across conversations, in arrival order; other Brivets run meanwhile', async () => {
    const lanes = new LaneScheduler();
    const signal = new AbortController().signal;
    const log: string[] = [];
    const first = gate();
    const runs = [
      lanes.enqueue(delivery(ana, 'channel-a'), signal, async () => {
        log.push('ana a start');
        await first.opened;
        log.push('ana a end');
      }),
      lanes.enqueue(delivery(ana, 'channel-b'), signal, async () => void log.push('ana b')),
      lanes.enqueue(delivery(an, 'channel-a'), signal, async () => void log.push('an a')),
    ];
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(log).toEqual(['ana a start', 'an a']);
    first.open();
    expect(await Promise.all(runs)).toEqual([true, true, true]);
    expect(log).toEqual(['ana a start', 'an a', 'ana a end', 'ana b']);
  });

  it('cancel waiting entries of one signal, never the running one; a failure reaches only its caller', async () => {
    const lanes = new LaneScheduler();
    const batch = new AbortController();
    const other = new AbortController().signal;
    const running = gate();
    const first = lanes.enqueue(delivery(ana), batch.signal, () => running.opened);
    const cancelled = lanes.enqueue(delivery(ana), batch.signal, async () => {});
    const failing = lanes.enqueue(delivery(ana), other, async () => {
      throw new Error('boom');
    });
    lanes.cancelPending(batch.signal);
    expect(await cancelled).toBe(false);
    running.open();
    expect(await first).toBe(true);
    await expect(failing).rejects.toThrow('boom');
  });

  it('skip an entry whose signal aborted while it waited', async () => {
    const lanes = new LaneScheduler();
    const running = gate();
    const stop = new AbortController();
    void lanes.enqueue(delivery(ana), new AbortController().signal, () => running.opened);
    let ran = false;
    const waiting = lanes.enqueue(delivery(ana), stop.signal, async () => void (ran = true));
    stop.abort();
    running.open();
    expect(await waiting).toBe(false);
    expect(ran).toBe(false);
  });
});
