import { describe, expect, it } from 'vitest';
import type { ConversationTask } from '../../data/tasks/taskRecords';
import { taskCardId, taskCardTerms, updatedTime } from './taskStatusCard';

const task = (fields: Partial<ConversationTask>): ConversationTask => ({
  id: '["dm-1","message-1","brivet-ana"]',
  conversationId: 'dm-1',
  brivetId: 'brivet-ana',
  sourceMessageId: 'message-1',
  status: 'working',
  summary: '  Drafted half.  ',
  createdAt: '2026-03-02T09:00:00.000Z',
  updatedAt: '2026-03-02T09:05:00.000Z',
  steps: 1,
  stalls: 0,
  ...fields,
});

describe('what the task card offers', () => {
  it.each([
    { fields: { status: 'working' }, answerable: false, resumable: false, stoppable: true },
    {
      fields: { status: 'needs_input', question: 'Which release?' },
      answerable: true,
      resumable: false,
      stoppable: false,
    },
    { fields: { status: 'blocked', blocker: 'No access.' }, answerable: false, resumable: true, stoppable: false },
    {
      fields: { status: 'blocked', blocker: 'No access.', question: 'Grant it?' },
      answerable: true,
      resumable: true,
      stoppable: false,
    },
    { fields: { status: 'stopped', question: '   ' }, answerable: false, resumable: true, stoppable: false },
    { fields: { status: 'stopped', question: 'Which one?' }, answerable: true, resumable: true, stoppable: false },
    { fields: { status: 'stopped', pendingRemoteRunId: 'run-1' }, answerable: false, resumable: true, stoppable: true },
    { fields: { status: 'complete' }, answerable: false, resumable: false, stoppable: false },
  ] as const)('$fields.status $fields', ({ fields, ...expected }) => {
    const terms = taskCardTerms(task(fields), { busy: false, disabled: false });
    expect({ answerable: terms.answerable, resumable: terms.resumable, stoppable: terms.stoppable }).toEqual(expected);
    expect(terms.summary).toBe('Drafted half.');
  });

  it.each([
    { status: 'working', busy: true, disabled: false, held: false },
    { status: 'needs_input', busy: true, disabled: false, held: false },
    { status: 'blocked', busy: true, disabled: false, held: true },
    { status: 'blocked', busy: false, disabled: false, held: false },
    { status: 'working', busy: false, disabled: true, held: true },
  ] as const)('holds actions back: $status, busy $busy, disabled $disabled', ({ status, busy, disabled, held }) => {
    const fields = status === 'needs_input' ? { question: 'Which?' } : status === 'blocked' ? { blocker: 'No.' } : {};
    expect(taskCardTerms(task({ status, ...fields }), { busy, disabled }).held).toBe(held);
  });

  it('names its elements after the encoded task id and reads only valid times', () => {
    expect(taskCardId(task({}), 'answer-input')).toBe(
      'brivet-task-%5B%22dm-1%22%2C%22message-1%22%2C%22brivet-ana%22%5D-answer-input',
    );
    expect(updatedTime('not a time')).toBeUndefined();
    expect(updatedTime('2026-03-02T09:05:00.000Z')?.title).toBe(new Date('2026-03-02T09:05:00.000Z').toLocaleString());
  });
});
