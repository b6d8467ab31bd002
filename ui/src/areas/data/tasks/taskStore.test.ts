import { beforeEach, describe, expect, it } from 'vitest';
import {
  MAX_TASKS_PER_SCOPE,
  TASK_HISTORY_FULL,
  TASK_STATE_INVALID,
  conversationTaskId,
  isAttentionDismissed,
  loadConversationTasks,
  saveConversationTask,
  subscribeConversationTasks,
  conversationTasksVersion,
  taskAttentionId,
  tasksStorageKey,
  type ConversationTask,
} from './';

const scope = { apiOrigin: 'https://api.example', workspaceId: 'w1', userId: 'u1' };

function task(source: string, patch: Partial<ConversationTask> = {}): ConversationTask {
  const conversationId = patch.conversationId ?? 'dm-1';
  const brivetId = patch.brivetId ?? 'b1';
  return {
    id: conversationTaskId(conversationId, source, brivetId),
    conversationId,
    brivetId,
    sourceMessageId: source,
    status: 'working',
    summary: 'Working on the owner’s request.',
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
    steps: 0,
    stalls: 0,
    ...patch,
  };
}

function stored(): string | null {
  return window.localStorage.getItem(tasksStorageKey(scope));
}

beforeEach(() => window.localStorage.clear());

describe('task records', () => {
  it('names each state of a task by its attention id', () => {
    const needs = task('m1', { status: 'needs_input', question: 'Which branch?' });
    expect(taskAttentionId(needs)).toMatch(/^task-[a-z0-9]{1,7}-[a-z0-9]{1,7}$/);
    expect(taskAttentionId(needs)).toBe(taskAttentionId({ ...needs }));
    expect(taskAttentionId({ ...needs, question: 'Which tag?' })).not.toBe(taskAttentionId(needs));
    expect(taskAttentionId({ ...needs, status: 'blocked', blocker: 'Which branch?', question: undefined })).not.toBe(
      taskAttentionId(needs),
    );
  });

  it('computes the two hashes over UTF-16 code units', () => {
    // Worked by hand from the two recurrences for the shortest possible record.
    const id = taskAttentionId({ id: '', status: 'working', summary: '' });
    const source = JSON.stringify(['', 'working', '']);
    let fnv = 2166136261;
    let djb = 5381;
    for (const unit of source) {
      fnv = Number((BigInt(fnv ^ unit.charCodeAt(0)) * 16777619n) % 4294967296n) >>> 0;
      djb = (Number((BigInt(djb) * 33n) % 4294967296n) ^ unit.charCodeAt(0)) >>> 0;
    }
    expect(id).toBe(`task-${fnv.toString(36)}-${djb.toString(36)}`);
  });

  it('counts a blocked task dismissed only for its current attention', () => {
    const blocked = task('m1', { status: 'blocked', blocker: 'No access.' });
    expect(isAttentionDismissed({ ...blocked, dismissedAttentionId: taskAttentionId(blocked) })).toBe(true);
    const changed = { ...blocked, blocker: 'Still no access.', dismissedAttentionId: taskAttentionId(blocked) };
    expect(isAttentionDismissed(changed)).toBe(false);
  });
});

describe('the task store', () => {
  it('saves, replaces by id and lists by creation time', async () => {
    const before = conversationTasksVersion();
    let heard = 0;
    const stop = subscribeConversationTasks(() => (heard += 1));
    await saveConversationTask(scope, task('m2', { createdAt: '2026-01-02T00:00:00.000Z' }));
    await saveConversationTask(scope, task('m1'));
    await saveConversationTask(scope, task('m2', { createdAt: '2026-01-02T00:00:00.000Z', steps: 3 }));
    stop();
    const tasks = await loadConversationTasks(scope);
    expect(tasks.map((saved) => [saved.sourceMessageId, saved.steps])).toEqual([
      ['m1', 0],
      ['m2', 3],
    ]);
    expect(heard).toBe(3);
    expect(conversationTasksVersion()).toBe(before + 3);
  });

  it('refuses a save that changes a task’s creation time', async () => {
    await saveConversationTask(scope, task('m1'));
    await expect(saveConversationTask(scope, task('m1', { createdAt: '2026-02-01T00:00:00.000Z' }))).rejects.toThrow(
      'A task update changed its identity.',
    );
  });

  it.each([
    ['not JSON', '[{', 'Saved task state could not be read. It was preserved without running any work.'],
    ['not a list', '{}', 'Saved task state is too large or invalid.'],
    [
      'a needs_input task without a question',
      JSON.stringify([task('m1', { status: 'needs_input' })]),
      TASK_STATE_INVALID,
    ],
    ['an id that is not its triple', JSON.stringify([{ ...task('m1'), id: 'other' }]), TASK_STATE_INVALID],
    ['an unknown key', JSON.stringify([{ ...task('m1'), colour: 'red' }]), TASK_STATE_INVALID],
    ['a negative step count', JSON.stringify([task('m1', { steps: -1 })]), TASK_STATE_INVALID],
    ['a bad timestamp', JSON.stringify([task('m1', { updatedAt: 'yesterday' })]), TASK_STATE_INVALID],
    ['its own previous task', JSON.stringify([task('m1', { previousTaskId: task('m1').id })]), TASK_STATE_INVALID],
    ['a repeated task', JSON.stringify([task('m1'), task('m1')]), 'Saved task state contains duplicate tasks.'],
  ])('refuses stored state with %s and leaves it as it was', async (_name, text, sentence) => {
    window.localStorage.setItem(tasksStorageKey(scope), text);
    await expect(loadConversationTasks(scope)).rejects.toThrow(sentence);
    await expect(saveConversationTask(scope, task('m9'))).rejects.toThrow(sentence);
    expect(stored()).toBe(text);
  });

  it('refuses a scope with a blank field', () => {
    expect(() => tasksStorageKey({ ...scope, workspaceId: ' ' })).toThrow('Invalid task workspace.');
  });
});

describe('a full task history', () => {
  const at = (index: number) => new Date(Date.UTC(2026, 0, 1, 0, 0, index)).toISOString();
  const fill = (make: (index: number) => ConversationTask) =>
    window.localStorage.setItem(
      tasksStorageKey(scope),
      JSON.stringify(Array.from({ length: MAX_TASKS_PER_SCOPE }, (_, index) => make(index))),
    );

  it('forgets the oldest finished task no kept task continues', async () => {
    fill((index) => {
      if (index === 0) return task('m0', { status: 'complete', createdAt: at(0) });
      if (index === 1) return task('m1', { status: 'stopped', createdAt: at(1) });
      if (index === 2) return task('m2', { status: 'complete', createdAt: at(2), previousTaskId: task('m0').id });
      return task(`m${index}`, { status: 'working', createdAt: at(index) });
    });
    await saveConversationTask(scope, task('new', { createdAt: at(5000) }));
    const ids = (await loadConversationTasks(scope)).map((saved) => saved.sourceMessageId);
    expect(ids).toHaveLength(MAX_TASKS_PER_SCOPE);
    expect(ids).toContain('m0'); // m2 continues it
    expect(ids).not.toContain('m1');
    expect(ids).toContain('new');
  });

  it('keeps live, waiting and undismissed blocked tasks and refuses new work', async () => {
    fill((index) => {
      if (index === 0) return task('m0', { status: 'stopped', pendingRemoteRunId: 'run-1', createdAt: at(0) });
      if (index === 1) return task('m1', { status: 'blocked', blocker: 'No key.', createdAt: at(1) });
      return task(`m${index}`, { status: 'needs_input', question: 'Which?', createdAt: at(index) });
    });
    const before = stored();
    await expect(saveConversationTask(scope, task('new', { createdAt: at(5000) }))).rejects.toThrow(TASK_HISTORY_FULL);
    expect(stored()).toBe(before);
  });

  it('counts a blocked task whose attention was dismissed as finished', async () => {
    const blocked = task('m0', { status: 'blocked', blocker: 'No key.', createdAt: at(0) });
    fill((index) =>
      index === 0
        ? { ...blocked, dismissedAttentionId: taskAttentionId(blocked) }
        : task(`m${index}`, { createdAt: at(index) }),
    );
    await saveConversationTask(scope, task('new', { createdAt: at(5000) }));
    expect((await loadConversationTasks(scope)).some((saved) => saved.sourceMessageId === 'm0')).toBe(false);
  });
});
