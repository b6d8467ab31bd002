import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ConversationTask } from '../../data/tasks/taskRecords';
import { TaskStatusCard, type TaskStatusCardProps } from './TaskStatusCard';
import { NOTIFICATIONS_OFF } from './taskNotifications';
import { taskCardId } from './taskStatusCard';

const base: ConversationTask = {
  id: '["dm-1","message-1","brivet-ana"]',
  conversationId: 'dm-1',
  brivetId: 'brivet-ana',
  sourceMessageId: 'message-1',
  status: 'needs_input',
  summary: 'Waiting for the release.',
  question: 'Which release?',
  createdAt: '2026-03-02T09:00:00.000Z',
  updatedAt: '2026-03-02T09:05:00.000Z',
  steps: 1,
  stalls: 0,
};
const id = (part: string) => taskCardId(base, part);

function Card(props: Partial<TaskStatusCardProps> & { task?: ConversationTask }) {
  const [answer, setAnswer] = useState('');
  return <TaskStatusCard task={base} brivetName="Ana" answer={answer} onAnswerChange={setAnswer} {...props} />;
}

afterEach(cleanup);

describe('the task status card', () => {
  it('sends the typed answer with Enter, not with Shift+Enter, and never a blank one', async () => {
    const onAnswer = vi.fn();
    const { container } = render(<Card onAnswer={onAnswer} />);
    const input = container.querySelector<HTMLTextAreaElement>(`#${CSS.escape(id('answer-input'))}`)!;
    expect(input.getAttribute('aria-label')).toBe('Answer Ana’s question');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onAnswer).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: 'Release 4.2' } });
    fireEvent.keyDown(input, { key: 'Enter', shiftKey: true });
    expect(onAnswer).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(onAnswer).toHaveBeenCalledTimes(1));
    expect(screen.getByRole('heading', { name: 'Question for you' })).toBeTruthy();
  });

  it('shows an action’s failure only while the task keeps the status it failed in', async () => {
    const blocked: ConversationTask = {
      ...base,
      status: 'blocked',
      question: undefined,
      blocker: 'No access to the repo.',
    };
    const onResume = vi.fn().mockRejectedValue(new Error('Only the latest owner request in this DM can be continued.'));
    const { rerender } = render(<Card task={blocked} onResume={onResume} />);
    fireEvent.click(screen.getByRole('button', { name: 'Retry task' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Only the latest owner request in this DM can be continued.',
    );
    rerender(<Card task={{ ...blocked, status: 'stopped', summary: 'Stopped.' }} onResume={onResume} />);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: 'Resume task' })).toBeTruthy();
  });

  it('explains an undelivered notification and offers its two buttons', async () => {
    const retry = vi.fn().mockRejectedValue(new Error('Permission denied'));
    render(
      <Card
        task={{ ...base, notificationError: 'notifications are not allowed' }}
        onNotificationSettings={vi.fn()}
        onRetryNotification={retry}
      />,
    );
    expect(document.getElementById(id('notification-error'))?.textContent).toBe(NOTIFICATIONS_OFF);
    expect(screen.getByRole('button', { name: 'Notification settings' })).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Retry notification' }));
    });
    expect(document.getElementById(id('notification-action-error'))?.textContent).toBe(NOTIFICATIONS_OFF);
  });
});
