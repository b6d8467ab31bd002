import { Button, Chip, Spinner, Textarea } from '@heroui/react';
import { useRef, useState, type KeyboardEvent } from 'react';
import { LuSend, LuX } from 'react-icons/lu';
import { errorMessage } from '../../../kit/errorMessage';
import type { ConversationTask, TaskStatus } from '../../data/tasks/taskRecords';
import { taskNotificationErrorMessage } from './taskNotifications';
import { TASK_STATUS_LABELS, taskCardId, taskCardTerms, updatedTime } from './taskStatusCard';

type Action = () => Promise<void> | void;

export interface TaskStatusCardProps {
  task: ConversationTask;
  brivetName: string;
  onStop?: Action;
  onResume?: Action;
  onDismiss?: Action;
  answer: string;
  onAnswerChange: (answer: string) => void;
  onAnswer?: Action;
  onNotificationSettings?: Action;
  onRetryNotification?: Action;
  busy?: boolean;
  disabled?: boolean;
}

/** One task's state, its question or blocker, and what the owner can do about it. */
export function TaskStatusCard(props: TaskStatusCardProps) {
  // A new status starts the card afresh: no running action or old error carries over.
  return <TaskStatusCardBody key={JSON.stringify([props.task.id, props.task.status])} {...props} />;
}

type ActionName = 'stop' | 'resume' | 'dismiss' | 'answer';

function TaskStatusCardBody({
  task,
  brivetName,
  onStop,
  onResume,
  onDismiss,
  answer,
  onAnswerChange,
  onAnswer,
  onNotificationSettings,
  onRetryNotification,
  busy = false,
  disabled = false,
}: TaskStatusCardProps) {
  const terms = taskCardTerms(task, { busy, disabled });
  const id = (part?: string) => taskCardId(task, part);
  const [running, setRunning] = useState<ActionName>();
  const runningRef = useRef(false);
  const [failure, setFailure] = useState<{ status: TaskStatus; sentence: string }>();
  const [notifying, setNotifying] = useState<'settings' | 'retry'>();
  const notifyingRef = useRef(false);
  const [notificationFailure, setNotificationFailure] = useState<string>();

  const run = (name: ActionName, action: Action | undefined) => {
    const exempt = name === 'stop' || name === 'dismiss';
    if (!action || disabled || runningRef.current || (terms.held && !exempt)) return;
    runningRef.current = true;
    setRunning(name);
    setFailure(undefined);
    const status = task.status;
    void Promise.resolve()
      .then(action)
      .catch((error: unknown) => setFailure({ status, sentence: errorMessage(error) }))
      .finally(() => {
        runningRef.current = false;
        setRunning(undefined);
      });
  };
  const runNotification = (name: 'settings' | 'retry', action: Action | undefined) => {
    if (!action || disabled || notifyingRef.current) return;
    notifyingRef.current = true;
    setNotifying(name);
    setNotificationFailure(undefined);
    void Promise.resolve()
      .then(action)
      .catch((error: unknown) => setNotificationFailure(taskNotificationErrorMessage(error)))
      .finally(() => {
        notifyingRef.current = false;
        setNotifying(undefined);
      });
  };

  const status = TASK_STATUS_LABELS[task.status];
  const time = updatedTime(task.updatedAt);
  const showQuestion = terms.answerable && terms.question !== '';
  const showBlocker = task.status === 'blocked' && terms.blocker !== '';
  const showSummary = terms.summary !== '' && terms.summary !== terms.question && terms.summary !== terms.blocker;
  const answerBlank = answer.trim() === '';
  const sendAnswer = () => {
    if (answerBlank) return;
    run('answer', onAnswer);
  };
  const onAnswerKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    sendAnswer();
  };

  return (
    <section
      id={id()}
      aria-labelledby={id('heading')}
      className={`brivet-task-status brivet-task-status--${task.status} flex flex-col gap-3 rounded-large border border-default-200 bg-content1 px-4 py-3 text-sm shadow-small`}
    >
      <header className="flex items-center gap-2">
        <h2 id={id('heading')} className="min-w-0 truncate font-semibold text-foreground">
          {brivetName}
        </h2>
        <Chip
          id={id('state')}
          aria-live="polite"
          size="sm"
          variant="flat"
          color={status.color}
          startContent={
            task.status === 'working' ? <Spinner size="sm" color="current" className="mx-1 scale-75" /> : undefined
          }
        >
          {status.label}
        </Chip>
        {time && (
          <time
            id={id('updated')}
            className="brivet-task-status__time text-xs text-default-500"
            dateTime={task.updatedAt}
            title={time.title}
          >
            {time.text}
          </time>
        )}
        {task.status === 'blocked' && onDismiss && (
          <Button
            id={id('dismiss')}
            isIconOnly
            size="sm"
            variant="light"
            className="ml-auto"
            aria-label="Dismiss task"
            title="Dismiss task"
            isLoading={running === 'dismiss'}
            isDisabled={disabled}
            onPress={() => run('dismiss', onDismiss)}
          >
            <LuX aria-hidden className="size-4" />
          </Button>
        )}
      </header>

      {showQuestion && (
        <div id={id('question')} className="flex flex-col gap-1 rounded-medium bg-warning-50 px-3 py-2">
          <h3 className="text-xs font-semibold uppercase tracking-wide text-warning-700">Question for you</h3>
          <p className="whitespace-pre-wrap text-foreground">{terms.question}</p>
        </div>
      )}
      {showBlocker && (
        <div id={id('blocker')} className="flex flex-col gap-1 rounded-medium bg-warning-50 px-3 py-2">
          <h3 className="text-xs font-semibold uppercase tracking-wide text-warning-700">What’s blocking progress</h3>
          <p className="whitespace-pre-wrap text-foreground">{terms.blocker}</p>
        </div>
      )}
      {terms.answerable && (
        <div className="flex items-end gap-2">
          <Textarea
            id={id('answer-input')}
            aria-label={`Answer ${brivetName}’s question`}
            aria-describedby={showQuestion ? id('question') : undefined}
            placeholder="Your answer…"
            minRows={1}
            maxRows={6}
            size="sm"
            variant="bordered"
            value={answer}
            onValueChange={onAnswerChange}
            onKeyDown={onAnswerKey}
          />
          <Button
            id={id('answer-send')}
            isIconOnly
            color="primary"
            size="sm"
            aria-label={`Send answer to ${brivetName}`}
            title="Send answer (Enter)"
            isLoading={running === 'answer'}
            isDisabled={terms.held || running !== undefined || answerBlank}
            onPress={sendAnswer}
          >
            <LuSend aria-hidden className="size-4" />
          </Button>
        </div>
      )}

      {showSummary &&
        (terms.answerable ? (
          <details className="text-default-600">
            <summary aria-label="Task progress" className="cursor-pointer select-none text-xs font-medium">
              Progress
            </summary>
            <p className="mt-1 whitespace-pre-wrap">{terms.summary}</p>
          </details>
        ) : (
          <p id={id('summary')} className="whitespace-pre-wrap text-default-700">
            {terms.summary}
          </p>
        ))}
      {task.status === 'working' && terms.nextStep !== '' && terms.nextStep !== terms.summary && (
        <p id={id('next-step')} className="text-default-500">
          {terms.nextStep}
        </p>
      )}
      {task.status === 'needs_input' && terms.question === '' && terms.summary === '' && (
        <p id={id('input-note')} className="text-default-600">
          This task is waiting for your input.
        </p>
      )}
      {task.status === 'blocked' && terms.blocker === '' && terms.summary === '' && (
        <p id={id('blocked-note')} className="text-default-600">
          This task is blocked. Review the latest reply before retrying.
        </p>
      )}
      {task.status === 'complete' && terms.summary === '' && (
        <p id={id('summary')} className="text-default-700">
          Task completed.
        </p>
      )}

      {(terms.stoppable || (terms.resumable && !terms.answerable)) && (
        <div id={id('actions')} className="flex flex-wrap gap-2">
          {terms.stoppable && (
            <Button
              id={id('stop')}
              size="sm"
              variant="flat"
              isLoading={running === 'stop'}
              isDisabled={disabled || (running !== undefined && running !== 'stop')}
              onPress={() => run('stop', onStop)}
            >
              Stop
            </Button>
          )}
          {terms.resumable && !terms.answerable && (
            <Button
              id={id('resume')}
              size="sm"
              color="primary"
              variant="flat"
              isLoading={running === 'resume'}
              isDisabled={terms.held || (running !== undefined && running !== 'resume')}
              onPress={() => run('resume', onResume)}
            >
              {task.status === 'blocked' ? 'Retry task' : 'Resume task'}
            </Button>
          )}
        </div>
      )}

      {failure && failure.status === task.status && (
        <p id={id('error')} role="alert" className="text-danger">
          {failure.sentence}
        </p>
      )}

      {task.notificationError !== undefined && (
        <div id={id('notification')} className="flex flex-col gap-2 rounded-medium bg-default-100 px-3 py-2">
          <p id={id('notification-error')} className="text-default-700">
            {taskNotificationErrorMessage(task.notificationError)}
          </p>
          {(onNotificationSettings || onRetryNotification) && (
            <div className="flex flex-wrap gap-2">
              {onNotificationSettings && (
                <Button
                  id={id('notification-settings')}
                  size="sm"
                  variant="light"
                  isLoading={notifying === 'settings'}
                  isDisabled={disabled || (notifying !== undefined && notifying !== 'settings')}
                  onPress={() => runNotification('settings', onNotificationSettings)}
                >
                  Notification settings
                </Button>
              )}
              {onRetryNotification && (
                <Button
                  id={id('notification-retry')}
                  size="sm"
                  variant="flat"
                  isLoading={notifying === 'retry'}
                  isDisabled={disabled || (notifying !== undefined && notifying !== 'retry')}
                  onPress={() => runNotification('retry', onRetryNotification)}
                >
                  Retry notification
                </Button>
              )}
            </div>
          )}
          {notificationFailure && (
            <p id={id('notification-action-error')} role="alert" className="text-danger">
              {notificationFailure}
            </p>
          )}
        </div>
      )}
    </section>
  );
}
