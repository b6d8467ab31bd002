import { describe, expect, it, vi } from 'vitest';
import { conversationTaskId, taskAttentionId, type ConversationTask } from '../../areas/data/tasks';
import { chatScope } from '../../areas/data/workspace/scope';
import { AVERY, brivet, conversation, snapshotWith } from '../testing/snapshotFixture';
import { activationConversation, conversationsWithRunningTasks } from './taskConversations';
import { openTaskActivation, restoreSavedTasks, type TaskDutyPorts } from './taskDuties';

const hermes = brivet('brivet-hermes', 'Hermes');
const iris = brivet('brivet-iris', 'Iris');
const hermesDm = conversation('dm-hermes', 'dm', 'Hermes', { participantIds: [AVERY.id, hermes.id] });
const irisDm = conversation('dm-iris', 'dm', 'Iris', { participantIds: [AVERY.id, iris.id] });
const group = conversation('group', 'group-dm', 'Group', { participantIds: [AVERY.id, hermes.id, iris.id] });
const snapshot = snapshotWith({
  brivets: [hermes, iris],
  conversations: [hermesDm, irisDm, group],
  orgChart: [AVERY, { ...hermes, managerId: AVERY.id }, { ...iris, managerId: AVERY.id }],
});
const scope = chatScope(snapshot);

function task(conversationId: string, brivetId: string, patch: Partial<ConversationTask> = {}): ConversationTask {
  return {
    id: conversationTaskId(conversationId, 'm1', brivetId),
    conversationId,
    brivetId,
    sourceMessageId: 'm1',
    status: 'working',
    summary: '',
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
    steps: 1,
    stalls: 0,
    ...patch,
  };
}

const waiting = task(hermesDm.id, hermes.id, { status: 'needs_input', question: 'Which branch?' });
const blocked = task(irisDm.id, iris.id, { status: 'blocked', blocker: 'No key.' });

function ports(tasks: ConversationTask[], overrides: Partial<TaskDutyPorts> = {}): TaskDutyPorts {
  return {
    loadTasks: vi.fn(async () => tasks),
    restoreTasks: vi.fn(async () => {}),
    freshSnapshot: vi.fn(async () => snapshot),
    openConversation: vi.fn(),
    refresh: vi.fn(),
    ...overrides,
  };
}

describe('the conversations of saved tasks', () => {
  it('restores the direct messages in which a member Brivet works', () => {
    const tasks = [
      task(hermesDm.id, hermes.id),
      task(irisDm.id, iris.id, { status: 'complete' }),
      task(group.id, iris.id),
      task(irisDm.id, hermes.id), // not a member of that DM
    ];
    expect(conversationsWithRunningTasks(snapshot, tasks).map((found) => found.id)).toEqual([hermesDm.id]);
  });

  it.each([
    ['the waiting question', waiting, { id: taskAttentionId(waiting), conversationId: hermesDm.id }, hermesDm.id],
    ['a blocker', blocked, { id: taskAttentionId(blocked), conversationId: irisDm.id }, irisDm.id],
    ['an older state', waiting, { id: 'task-old-state', conversationId: hermesDm.id }, undefined],
    ['another conversation', waiting, { id: taskAttentionId(waiting), conversationId: irisDm.id }, undefined],
    [
      'a dismissed blocker',
      { ...blocked, dismissedAttentionId: taskAttentionId(blocked) },
      { id: taskAttentionId(blocked), conversationId: irisDm.id },
      undefined,
    ],
  ])('opens a click on %s only while it is current', (_name, saved, activation, expected) => {
    expect(activationConversation(snapshot, [saved], activation)?.id).toBe(expected);
  });
});

describe('restoring saved tasks', () => {
  it('restores each conversation with its full context and reports the first failure', async () => {
    const tasks = [task(hermesDm.id, hermes.id), task(irisDm.id, iris.id)];
    const restoreTasks = vi.fn(async (context: { conversation: { id: string } }) => {
      if (context.conversation.id === irisDm.id) throw new Error('Saved task state is invalid.');
    });
    const duty = ports(tasks, { restoreTasks });
    await expect(restoreSavedTasks(duty, snapshot, () => true)).resolves.toBe(
      'Could not restore saved tasks: Saved task state is invalid.',
    );
    expect(restoreTasks.mock.calls.map(([context]) => context.conversation.id)).toEqual([hermesDm.id, irisDm.id]);
    expect(restoreTasks.mock.calls[0]![0]).toMatchObject({ scope, people: [AVERY], brivets: [hermes, iris] });
  });

  it('says nothing, and restores nothing, once the scope is no longer shown', async () => {
    const duty = ports([task(hermesDm.id, hermes.id)], {
      loadTasks: async () => {
        throw new Error('Saved task state could not be read.');
      },
    });
    await expect(restoreSavedTasks(duty, snapshot, () => false)).resolves.toBeUndefined();
    const later = ports([task(hermesDm.id, hermes.id)]);
    await expect(restoreSavedTasks(later, snapshot, () => false)).resolves.toBeUndefined();
    expect(later.restoreTasks).not.toHaveBeenCalled();
  });
});

describe('opening a clicked notification', () => {
  it('shows the fresh snapshot and the conversation', async () => {
    const duty = ports([waiting]);
    await openTaskActivation(duty, scope, { id: taskAttentionId(waiting), conversationId: hermesDm.id }, () => true);
    expect(duty.openConversation).toHaveBeenCalledWith(snapshot, hermesDm);
  });

  it('ignores a click of another workspace, and reports a failure', async () => {
    const other = ports([waiting], { freshSnapshot: async () => ({ ...snapshot, me: { ...AVERY, id: 'human-kim' } }) });
    await openTaskActivation(other, scope, { id: taskAttentionId(waiting), conversationId: hermesDm.id }, () => true);
    expect(other.openConversation).not.toHaveBeenCalled();
    const failing = ports([], { loadTasks: () => Promise.reject(new Error('Saved task state is invalid.')) });
    await expect(
      openTaskActivation(failing, scope, { id: 'task-a-b', conversationId: hermesDm.id }, () => true),
    ).resolves.toBe('Could not open the task notification: Saved task state is invalid.');
  });
});
