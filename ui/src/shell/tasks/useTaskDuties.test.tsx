import { cleanup, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { conversationTaskId, taskAttentionId, type ConversationTask } from '../../areas/data/tasks';
import { installFakeHost } from '../../native/testing/fakeHost';
import { AVERY, brivet, conversation, snapshotWith } from '../testing/snapshotFixture';
import type { TaskDutyPorts } from './taskDuties';
import { useTaskDuties } from './useTaskDuties';

afterEach(() => {
  cleanup();
  delete window.__brivetHost;
});

const hermes = brivet('brivet-hermes', 'Hermes');
const hermesDm = conversation('dm-hermes', 'dm', 'Hermes', { participantIds: [AVERY.id, hermes.id] });
const snapshot = snapshotWith({
  brivets: [hermes],
  conversations: [hermesDm],
  orgChart: [AVERY, { ...hermes, managerId: AVERY.id }],
});
const waiting: ConversationTask = {
  id: conversationTaskId(hermesDm.id, 'm1', hermes.id),
  conversationId: hermesDm.id,
  brivetId: hermes.id,
  sourceMessageId: 'm1',
  status: 'needs_input',
  question: 'Which branch?',
  summary: '',
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-01T00:00:00.000Z',
  steps: 1,
  stalls: 0,
};

function ports(overrides: Partial<TaskDutyPorts> = {}): TaskDutyPorts {
  return {
    loadTasks: vi.fn(async () => [waiting]),
    restoreTasks: vi.fn(async () => {}),
    freshSnapshot: vi.fn(async () => snapshot),
    openConversation: vi.fn(),
    refresh: vi.fn(),
    ...overrides,
  };
}

describe('the shell’s task duties', () => {
  it('shows why saved tasks could not be restored, for that workspace only', async () => {
    const duty = ports({ loadTasks: () => Promise.reject(new Error('Saved task state is too large or invalid.')) });
    const { result, rerender } = renderHook(({ shown }) => useTaskDuties(shown, duty), {
      initialProps: { shown: snapshot },
    });
    await waitFor(() =>
      expect(result.current).toBe('Could not restore saved tasks: Saved task state is too large or invalid.'),
    );
    rerender({ shown: { ...snapshot, workspace: { ...snapshot.workspace, id: 'workspace-2' } } });
    expect(result.current).toBeUndefined();
  });

  it('opens a click queued before the page listened, once, even when it also arrives live', async () => {
    const activation = { id: taskAttentionId(waiting), conversationId: hermesDm.id };
    const host = installFakeHost({ take_task_notification_activations: () => [activation] });
    const duty = ports();
    renderHook(() => useTaskDuties(snapshot, duty));
    await waitFor(() => expect(duty.openConversation).toHaveBeenCalledWith(snapshot, hermesDm));
    host.emit('brivet://task-attention-open', activation);
    await new Promise((settle) => setTimeout(settle, 20));
    expect(duty.openConversation).toHaveBeenCalledTimes(1);
    expect(host.callsOf('take_task_notification_activations')).toHaveLength(1);
  });

  it('says when clicks cannot be received', async () => {
    installFakeHost({
      take_task_notification_activations: () => {
        throw new Error('The notification centre is unavailable.');
      },
    });
    const { result } = renderHook(() => useTaskDuties(snapshot, ports()));
    await waitFor(() =>
      expect(result.current).toBe('Task notification clicks are unavailable: The notification centre is unavailable.'),
    );
  });
});
