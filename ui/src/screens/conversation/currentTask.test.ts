import { describe, expect, it } from 'vitest';
import { formatExchange } from '../../areas/data/messages/toolTranscript';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { taskAttentionId, type ConversationTask } from '../../areas/data/tasks/taskRecords';
import type { Conversation } from '../../areas/data/workspace/types';
import { currentTask, hiddenMessageIds, latestOwnerRequest, reviewableRequest } from './currentTask';

const dm: Conversation = {
  id: 'dm-1',
  kind: 'dm',
  name: 'Ana',
  participantIds: ['me', 'ana', 'bo'],
  unreadCount: 0,
  lastMessagePreview: '',
  updatedAt: '',
};
const sent = (id: string, fields: Partial<LocalChatMessage> = {}): LocalChatMessage => ({
  id,
  conversationId: 'dm-1',
  senderId: 'me',
  role: 'user',
  status: 'sent',
  body: 'Fix the build.',
  createdAt: '2026-03-02T09:00:00.000Z',
  ...fields,
});
const task = (brivetId: string, fields: Partial<ConversationTask>): ConversationTask => ({
  id: JSON.stringify(['dm-1', 'request', brivetId]),
  conversationId: 'dm-1',
  brivetId,
  sourceMessageId: 'request',
  status: 'working',
  summary: 'Working.',
  createdAt: '2026-03-02T09:00:00.000Z',
  updatedAt: '2026-03-02T09:00:00.000Z',
  steps: 1,
  stalls: 0,
  ...fields,
});

describe('the current task of a conversation', () => {
  it('belongs to the owner’s latest top-level request, and none follows a reply in a chain', () => {
    expect(latestOwnerRequest([sent('a'), sent('request')], 'me')?.id).toBe('request');
    expect(latestOwnerRequest([sent('request'), sent('b', { eventDepth: 1 })], 'me')).toBeUndefined();
    expect(latestOwnerRequest([sent('request'), sent('c', { status: 'working' })], 'me')?.id).toBe('request');
  });

  it.each([
    {
      name: 'the unfinished task updated last wins over a newer finished one',
      tasks: [
        task('ana', { status: 'blocked', blocker: 'No access.', updatedAt: '2026-03-02T09:01:00.000Z' }),
        task('bo', { status: 'complete', updatedAt: '2026-03-02T09:05:00.000Z' }),
      ],
      expected: 'ana',
    },
    {
      name: 'a dismissed blocked task is left out',
      tasks: [
        (() => {
          const blocked = task('ana', { status: 'blocked', blocker: 'No access.' });
          return { ...blocked, dismissedAttentionId: taskAttentionId(blocked) };
        })(),
        task('bo', { status: 'stopped' }),
      ],
      expected: 'bo',
    },
    { name: 'a Brivet no longer in the DM is left out', tasks: [task('zoe', {})], expected: undefined },
  ])('$name', ({ tasks, expected }) => {
    expect(currentTask(tasks, sent('request'), dm)?.brivetId).toBe(expected);
  });

  it('hides the question of a waiting task and the messages of dismissed ones', () => {
    const waiting = task('ana', { status: 'needs_input', question: 'Which release?' });
    const blocked = task('bo', { status: 'blocked', blocker: 'No access.' });
    const dismissed = { ...blocked, dismissedAttentionId: taskAttentionId(blocked) };
    expect([...hiddenMessageIds([waiting, dismissed], 'dm-1', waiting)].sort()).toEqual(
      [`${taskAttentionId(waiting)}-attention`, `${taskAttentionId(blocked)}-attention`].sort(),
    );
    expect(hiddenMessageIds([waiting], 'dm-1', { ...waiting, status: 'working' }).size).toBe(0);
  });

  it('offers to continue a finished tool conversation only in a DM without a task', () => {
    const exchange = (status: 'running' | 'complete') =>
      formatExchange('Ana', { tool: 'codex', model: 'gpt-5', prompt: 'Fix it.', status, output: 'Done.' });
    const reply = (status: 'running' | 'complete'): LocalChatMessage => ({
      ...sent('reply', { senderId: 'ana', role: 'assistant', status: 'complete', replyToMessageId: 'request' }),
      body: exchange(status),
    });
    const request = sent('request');
    expect(reviewableRequest([request, reply('complete')], request, dm, undefined)).toBe(true);
    expect(reviewableRequest([request, reply('running')], request, dm, undefined)).toBe(false);
    expect(reviewableRequest([request, reply('complete')], request, dm, task('ana', {}))).toBe(false);
    expect(reviewableRequest([request, reply('complete')], request, { ...dm, kind: 'channel' }, undefined)).toBe(false);
  });
});
