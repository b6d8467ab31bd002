import { Button, Spinner } from '@heroui/react';
import { useRef, useState, type RefObject } from 'react';
import type { BrivetChatSession } from '../../areas/behaviour/engine/session';
import type { ConversationContext, SessionState } from '../../areas/data/conversations/types';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import { TaskActivityPills } from '../../areas/behaviour/notifications/TaskActivityPills';
import { TaskStatusCard } from '../../areas/behaviour/notifications/TaskStatusCard';
import { openTaskNotificationSettings } from '../../areas/behaviour/notifications/taskNotifications';
import { taskActivities } from '../../areas/behaviour/remote/taskActivities';
import { errorMessage } from '../../kit/errorMessage';
import { taskAttentionId, type ConversationTask } from '../../areas/data/tasks/taskRecords';
import { workingReply } from './currentTask';

export interface CurrentTaskProps {
  session: BrivetChatSession;
  context: () => ConversationContext;
  state: SessionState;
  task: ConversationTask | undefined;
  brivetName: string;
  request: LocalChatMessage | undefined;
  reviewable: boolean;
  tasksError: string | undefined;
  /** Reading another's conversation: nothing can be done from here. */
  disabled: boolean;
  composerRef: RefObject<HTMLTextAreaElement | null>;
  onError: (sentence: string) => void;
  /** An answer written in the card was sent. */
  onAnswered?: () => void;
}

/** The latest owner request's task above the composer: its activity, its card, or a way to take it up again. */
export function CurrentTask(props: CurrentTaskProps) {
  const { session, context, state, task, tasksError, disabled } = props;
  const [answer, setAnswer] = useState('');
  const [reviewing, setReviewing] = useState(false);
  const reviewingRef = useRef(false);

  if (tasksError) {
    return (
      <p
        id="conversation-task-error"
        role="alert"
        className="rounded-medium bg-danger-50 px-3 py-2 text-sm text-danger"
      >
        {tasksError}
      </p>
    );
  }

  const review = () => {
    const request = props.request;
    if (!request || reviewingRef.current) return;
    reviewingRef.current = true;
    setReviewing(true);
    session
      .reviewTask(context(), request.id)
      .catch((error: unknown) => props.onError(errorMessage(error)))
      .finally(() => {
        reviewingRef.current = false;
        setReviewing(false);
      });
  };

  if (!task) {
    if (!props.reviewable || disabled) return null;
    return (
      <div
        id="conversation-task-review"
        className="flex flex-wrap items-center gap-3 rounded-large border border-default-200 bg-content1 px-4 py-2 text-sm"
      >
        <p className="min-w-0 flex-1 text-default-700">Review the saved tool results and continue this task.</p>
        <Button size="sm" color="primary" variant="flat" isLoading={reviewing} onPress={review}>
          Continue task
        </Button>
      </div>
    );
  }

  if (task.status === 'working') {
    if (workingReply(state.messages, task)) return null;
    const activities = taskActivities(task, state);
    return (
      <div
        id="conversation-task-activity"
        className="flex flex-wrap items-center gap-3 rounded-large border border-default-200 bg-content1 px-4 py-2 text-sm"
      >
        {state.busy && (
          <span role="status" className="flex items-center gap-2 text-default-500">
            <Spinner size="sm" />
            Thinking…
          </span>
        )}
        <TaskActivityPills id="conversation-task" activities={activities} />
        {!disabled && (
          <Button size="sm" variant="flat" className="ml-auto" onPress={() => void session.stopTask(task.id)}>
            Stop current task
          </Button>
        )}
      </div>
    );
  }

  if (task.status === 'complete') return null;
  const waits = task.status === 'needs_input' || task.status === 'blocked';
  return (
    <TaskStatusCard
      task={task}
      brivetName={props.brivetName}
      busy={state.busy}
      disabled={disabled}
      answer={answer}
      onAnswerChange={setAnswer}
      onStop={() => session.stopTask(task.id)}
      onResume={() => session.resumeTask(context(), task.id)}
      onDismiss={async () => {
        await session.dismissBlockedTask(context(), task.id, taskAttentionId(task));
        // The composer comes back once the card has gone.
        requestAnimationFrame(() => props.composerRef.current?.focus());
      }}
      onAnswer={async () => {
        if (!(await session.send(context(), answer))) return;
        setAnswer('');
        props.onAnswered?.();
      }}
      {...(waits
        ? {
            onNotificationSettings: openTaskNotificationSettings,
            onRetryNotification: () => session.retryTaskNotification(context(), task.id),
          }
        : {})}
    />
  );
}
