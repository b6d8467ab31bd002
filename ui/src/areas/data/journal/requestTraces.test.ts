import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../../native/testing/fakeHost';
import type { RequestTraceContext, TracedRequest } from './requestTraces';
import type { RuntimeEventRecord } from './runtimeEvents';

const scope = { workspaceId: 'workspace-1', userId: 'human-avery', apiOrigin: 'local' };
const otherScope = { ...scope, workspaceId: 'workspace-2' };
const request: TracedRequest = {
  requestId: 'req-1',
  model: 'openai/gpt-5',
  provider: 'OpenRouter',
  transport: 'http',
  endpoint: 'https://openrouter.ai/api/v1/chat/completions',
  body: { messages: [{ role: 'user', content: 'hi' }] },
};
const context = (stage: string, sourceMessageId = 'question', responseMessageId = 'reply'): RequestTraceContext => ({
  conversationId: 'channel-general',
  sourceMessageId,
  responseMessageId,
  brivetId: 'brivet-hermes',
  stage,
});

async function loadPage() {
  vi.resetModules();
  return import('./requestTraces');
}

beforeEach(async () => {
  await new Promise<void>((resolve) => {
    const deletion = indexedDB.deleteDatabase('brivet-request-traces-v1');
    deletion.onsuccess = deletion.onerror = deletion.onblocked = () => resolve();
  });
  vi.useFakeTimers({ toFake: ['Date'] });
});
afterEach(() => vi.useRealTimers());

describe('request traces', () => {
  it('indexes each trace under its source and reply, in time order, and deletes them with a message', async () => {
    const traces = await loadPage();
    const listener = vi.fn();
    traces.subscribeRequestTraces(listener);
    vi.setSystemTime(new Date('2024-01-01T00:00:02Z'));
    await traces.recordRequestTrace(scope, context('recovery'), { ...request, requestId: 'req-2' });
    vi.setSystemTime(new Date('2024-01-01T00:00:01Z'));
    await traces.recordRequestTrace(scope, context('soul'), request);
    await traces.recordRequestTrace(scope, context('soul', 'question', 'other-reply'), {
      ...request,
      requestId: 'req-3',
    });
    await traces.recordRequestTrace(scope, context('soul', 'same', 'same'), { ...request, requestId: 'req-4' });
    expect(listener).toHaveBeenCalledTimes(4);

    const forReply = await traces.readRequestTraces(scope, 'channel-general', 'reply');
    expect(forReply.map((trace) => [trace.requestId, trace.stage])).toEqual([
      ['req-1', 'soul'],
      ['req-2', 'recovery'],
    ]);
    expect(forReply[0]).toMatchObject({ ...context('soul'), ...request, occurredAt: '2024-01-01T00:00:01.000Z' });
    expect(
      (await traces.readRequestTraces(scope, 'channel-general', 'question')).map((t) => t.requestId).sort(),
    ).toEqual(['req-1', 'req-2', 'req-3']);
    expect(await traces.readRequestTraces(scope, 'channel-general', 'same')).toHaveLength(1);
    expect(await traces.readRequestTraces(otherScope, 'channel-general', 'reply')).toEqual([]);

    await traces.deleteRequestTraces(scope, 'channel-general', ['reply', 'reply']);
    expect(await traces.readRequestTraces(scope, 'channel-general', 'reply')).toEqual([]);
    expect((await traces.readRequestTraces(scope, 'channel-general', 'question')).map((t) => t.requestId)).toEqual([
      'req-3',
    ]);
    expect(listener).toHaveBeenCalledTimes(5);
  });

  it('keeps the body as it was when sent', async () => {
    const traces = await loadPage();
    const body = { messages: ['first'] };
    await traces.recordRequestTrace(scope, context('soul'), { ...request, body });
    body.messages.push('changed later');
    expect((await traces.readRequestTraces(scope, 'channel-general', 'reply'))[0]?.body).toEqual({
      messages: ['first'],
    });
  });

  it('frees the oldest traces of the scope once when storage is full, else refuses the request', async () => {
    const traces = await loadPage();
    for (const [second, id] of [
      [1, 'old-1'],
      [2, 'old-2'],
      [3, 'new-3'],
      [4, 'new-4'],
    ] as const) {
      vi.setSystemTime(new Date(`2024-01-01T00:00:0${second}Z`));
      await traces.recordRequestTrace(scope, context('soul', id, id), { ...request, requestId: id });
    }
    await traces.recordRequestTrace(otherScope, context('soul', 'old-1', 'old-1'), { ...request, requestId: 'other' });

    const add = vi.spyOn(IDBObjectStore.prototype, 'add');
    const full = () => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    };
    add.mockImplementationOnce(full);
    vi.setSystemTime(new Date('2024-01-01T00:00:05Z'));
    await traces.recordRequestTrace(scope, context('soul', 'fresh', 'fresh'), { ...request, requestId: 'fresh' });
    const remaining = async (id: string, target = scope) =>
      (await traces.readRequestTraces(target, 'channel-general', id)).length;
    expect([
      await remaining('old-1'),
      await remaining('old-2'),
      await remaining('new-3'),
      await remaining('fresh'),
    ]).toEqual([0, 0, 1, 1]);
    expect(await remaining('old-1', otherScope)).toBe(1);

    add.mockImplementationOnce(full).mockImplementationOnce(full);
    await expect(traces.recordRequestTrace(scope, context('soul'), request)).rejects.toThrow(
      'The request trace could not be saved. The model request was not sent.',
    );
    add.mockRestore();
  });

  it('refuses the request when there is no trace storage at all', async () => {
    const traces = await loadPage();
    const saved = globalThis.indexedDB;
    // @ts-expect-error the platform may lack an indexed database
    delete globalThis.indexedDB;
    try {
      await expect(traces.recordRequestTrace(scope, context('soul'), request)).rejects.toThrow(
        'The request trace could not be saved. The model request was not sent.',
      );
      await expect(traces.readRequestTraces(scope, 'channel-general', 'reply')).rejects.toThrow(
        'Saved request traces could not be read.',
      );
    } finally {
      globalThis.indexedDB = saved;
    }
    // A failed opening is forgotten: the next call opens the database.
    await traces.recordRequestTrace(scope, context('soul'), request);
  });

  it('lets another page upgrade the database and opens it again on a later call', async () => {
    const traces = await loadPage();
    await traces.recordRequestTrace(scope, context('soul'), request);
    await new Promise<void>((resolve, reject) => {
      const upgrade = indexedDB.open('brivet-request-traces-v1', 2);
      upgrade.onsuccess = () => {
        upgrade.result.close();
        resolve();
      };
      upgrade.onblocked = () => reject(new Error('this page kept the database open'));
    });
    // This page's older version cannot read the upgraded database...
    await expect(traces.readRequestTraces(scope, 'channel-general', 'reply')).rejects.toThrow(
      'Saved request traces could not be read.',
    );
    // ...but it let go of its connection and opens afresh once that is possible.
    await new Promise((resolve) => (indexedDB.deleteDatabase('brivet-request-traces-v1').onsuccess = resolve));
    await traces.recordRequestTrace(scope, context('soul'), request);
    await expect(traces.readRequestTraces(scope, 'channel-general', 'reply')).resolves.toHaveLength(1);
  });
});

describe('runtime events', () => {
  const event: RuntimeEventRecord = {
    version: 1,
    id: 'event-1',
    occurredAt: '2024-01-01T00:00:00.000Z',
    type: 'runtime.error',
    brivetId: 'brivet-hermes',
    conversationId: 'channel-general',
    messageId: 'reply',
    chainId: 'chain',
    stage: 'soul',
    category: 'timeout',
  };

  afterEach(() => delete window.__brivetHost);

  it('stores an event once per id in the browser preview', async () => {
    localStorage.clear();
    const { appendRuntimeEvent, readRuntimeEvents } = await import('./runtimeEvents');
    await appendRuntimeEvent(scope, event);
    await appendRuntimeEvent(scope, { ...event, summary: 'again' });
    expect(await readRuntimeEvents(scope)).toEqual([event]);
    expect(await readRuntimeEvents(otherScope)).toEqual([]);
  });

  it('passes results and failures of the native journal through', async () => {
    const host = installFakeHost({
      runtime_event_append: () => {
        throw 'Invalid runtime event identity.';
      },
      runtime_events_read: () => [event],
    });
    const { appendRuntimeEvent, readRuntimeEvents } = await import('./runtimeEvents');
    await expect(appendRuntimeEvent({ ...scope, extra: 'x' } as never, event)).rejects.toBe(
      'Invalid runtime event identity.',
    );
    expect(Object.keys(host.callsOf('runtime_event_append')[0]?.scope as object)).toEqual([
      'workspaceId',
      'userId',
      'apiOrigin',
    ]);
    await expect(readRuntimeEvents(scope)).resolves.toEqual([event]);
  });
});
