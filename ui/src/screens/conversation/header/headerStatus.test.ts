import { describe, expect, it } from 'vitest';
import type { DeliveryReceipt } from '../../../areas/data/conversations/types';
import { canStopReplies, headerStatus, type HeaderStatusInput } from './headerStatus';

const names: Record<string, string> = { ana: 'Ana', bo: 'Bo', cy: 'Cy' };

function receipt(brivetId: string, status: DeliveryReceipt['status'], addressed = false, discussionId?: string) {
  return {
    id: `${brivetId}-${status}`,
    eventId: 'e',
    messageId: 'm',
    brivetId,
    type: 'channel.message.created' as const,
    addressed,
    status,
    ...(discussionId ? { discussionId } : {}),
  };
}

function input(events: DeliveryReceipt[], extra: Partial<HeaderStatusInput> = {}): HeaderStatusInput {
  return { busy: true, direct: false, events, capabilities: {}, nameOf: (id) => names[id], ...extra };
}

describe('the header status line', () => {
  it.each([
    [
      'three unaddressed evaluations',
      [receipt('ana', 'evaluating'), receipt('bo', 'evaluating'), receipt('cy', 'evaluating')],
      {},
      '3 Brivets are evaluating…',
    ],
    [
      'an addressed one before the rest',
      [receipt('ana', 'evaluating', true), receipt('bo', 'evaluating')],
      {},
      'Ana is thinking…',
    ],
    ['a direct message', [receipt('ana', 'evaluating', true)], { direct: true }, 'Thinking…'],
    [
      'tools in use',
      [receipt('ana', 'evaluating', true), receipt('bo', 'evaluating', true)],
      { capabilities: { ana: { capability: 'tool', model: 'gpt-5' }, bo: { capability: 'brain', model: 'codex' } } },
      'Ana is messaging gpt-5… · Bo is using Codex…',
    ],
    [
      'queued Brivets',
      [receipt('ana', 'evaluating', true), receipt('bo', 'queued', true), receipt('cy', 'queued', true)],
      {},
      'Ana is thinking… · Bo, Cy queued',
    ],
    ['discussions left out', [receipt('ana', 'evaluating', true, 'd1')], {}, ''],
    [
      'two Brivets discussing, before the rest',
      [
        receipt('ana', 'evaluating', false, 'd1'),
        receipt('bo', 'evaluating', false, 'd1'),
        receipt('cy', 'evaluating', true),
      ],
      { discussion: { rootId: 'd1' } },
      'Ana and Bo are discussing… · Cy is thinking…',
    ],
    [
      'one Brivet discussing',
      [receipt('bo', 'evaluating', false, 'd1')],
      { discussion: { rootId: 'd1' } },
      'Bo is discussing…',
    ],
    [
      'a discussion waiting for its Brivets',
      [receipt('ana', 'queued', false, 'd1'), receipt('bo', 'evaluating', false, 'old')],
      { discussion: { rootId: 'd1' } },
      'Discussion queued…',
    ],
    ['nothing while idle', [receipt('ana', 'evaluating', true)], { busy: false }, ''],
  ])('%s', (_name, events, extra, line) => {
    expect(headerStatus(input(events, extra))).toBe(line);
  });

  it('offers to stop only to a member while replies run', () => {
    const running = input([receipt('ana', 'evaluating')]);
    expect(canStopReplies(running, true)).toBe(true);
    expect(canStopReplies(running, false)).toBe(false);
    expect(canStopReplies({ ...running, busy: false }, true)).toBe(false);
  });

  it('offers to stop a reply’s remote run from before a relaunch while nothing else runs', () => {
    const idle = input([]);
    expect(canStopReplies({ ...idle, stoppableRemoteRuns: true }, true)).toBe(true);
    expect(canStopReplies({ ...idle, stoppableRemoteRuns: true }, false)).toBe(false);
    expect(canStopReplies({ ...idle, stoppableRemoteRuns: false }, true)).toBe(false);
  });
});
