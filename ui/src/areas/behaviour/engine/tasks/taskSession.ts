// The session's side of tasks: which task a new owner message continues,
// stopping and resuming, raising a task's attention (question message and
// notification), and picking tasks up again after the app restarted.
import type { LocalChatMessage } from '../../../data/journal/records';
import {
  conversationTaskId,
  isAttentionDismissed,
  taskAttentionId,
  TEXT_LIMIT,
  type ConversationTask,
} from '../../../data/tasks';
import { errorSentence } from '../../../../kit/errorSentence';
import { messageChainId } from '../../../data/conversations/events';
import { leadingCharacters } from '../../../../kit/text';
import type { ConversationContext } from '../../../data/conversations/types';
import { jobResult, runTaskLoop, SUPERSEDED, type TaskLoopRun } from './taskLoop';
import { hasTaskDependencies, latestOwnerSource, repliesTo, taskEligible } from './taskRules';
import { TaskState } from './taskState';
import type { TaskControl, TaskHost } from './taskSeams';

export type { TaskHost };

const RESTART_DURING_JOB =
  'The app restarted while a workspace job was pending. Check its saved result before continuing; the job has not been submitted again.';
const RESTART_DURING_STEP =
  'The app stopped during a task step, so its outcome is not confirmed. Review the saved results and continue when the outcome can be checked; no action has been repeated.';

export class SessionTasks implements TaskControl {
  readonly state: TaskState;
  readonly taskRuns = new Map<string, AbortController>();
  readonly taskContexts = new Map<string, ConversationContext>();
  private readonly taskPrevious = new Map<string, string>();
  private readonly taskReviews = new Set<string>();
  private readonly notificationRetries = new Map<string, Promise<void>>();
  private readonly restoredTasks = new Set<string>();
  private readonly loopWaiters = new Map<string, (() => void)[]>();

  constructor(readonly host: TaskHost) {
    this.state = new TaskState(host.scope, host.conversationId, host.dependencies);
  }

  previousFor(messageId: string): string | undefined {
    return this.taskPrevious.get(messageId);
  }

  runTaskLoop(run: TaskLoopRun): Promise<void> {
    return runTaskLoop(this, run);
  }

  /** Resolves once the task has no running loop (at once when it has none). */
  whenLoopEnds(taskId: string): Promise<void> {
    if (!this.taskRuns.has(taskId)) return Promise.resolve();
    return new Promise((resolve) => {
      const waiters = this.loopWaiters.get(taskId) ?? [];
      waiters.push(resolve);
      this.loopWaiters.set(taskId, waiters);
    });
  }

  /** Called by the loop as it lets go of its task. */
  loopEnded(taskId: string): void {
    const waiters = this.loopWaiters.get(taskId) ?? [];
    this.loopWaiters.delete(taskId);
    for (const wake of waiters) wake();
  }

  private isLatest(context: ConversationContext, task: ConversationTask): boolean {
    return latestOwnerSource(this.host.messages(), context.scope.userId)?.id === task.sourceMessageId;
  }

  private isMember(context: ConversationContext, brivetId: string): boolean {
    return (
      context.brivets.some((brivet) => brivet.id === brivetId) && context.conversation.participantIds.includes(brivetId)
    );
  }

  private requestOf(task: ConversationTask): LocalChatMessage | undefined {
    return this.host.messages().find((message) => message.id === task.sourceMessageId);
  }

  /** A new owner message stops older work; the task it continues is remembered for its own task. */
  async supersede(context: ConversationContext, message: LocalChatMessage): Promise<void> {
    const messages = this.host.messages();
    if (!taskEligible(this.host.dependencies, context, messages, message)) return;
    const index = messages.findIndex((candidate) => candidate.id === message.id);
    const previousSource = latestOwnerSource(index === -1 ? messages : messages.slice(0, index), context.scope.userId);
    let previous: string | undefined;
    for (const task of await this.state.list()) {
      if (task.sourceMessageId === message.id || task.status === 'complete') continue;
      if (task.status === 'stopped') {
        const linked =
          task.dismissedAttentionId === undefined &&
          (task.question?.trim() ?? '') !== '' &&
          task.sourceMessageId === previousSource?.id;
        if (linked) previous = task.id;
        continue;
      }
      if (!isAttentionDismissed(task)) previous = task.id;
      await this.state.patch(task.id, { status: 'stopped' });
      this.taskRuns.get(task.id)?.abort();
      void this.host.following().cancelTaskRemoteRun(task);
    }
    if (previous !== undefined) this.taskPrevious.set(message.id, previous);
  }

  abortAll(): void {
    for (const controller of this.taskRuns.values()) controller.abort();
  }

  /** Asks the work a stopped task waits for to stop; its confirmed result arrives later. */
  private cancelWaitingWork(task: ConversationTask): void {
    const following = this.host.following();
    if (task.pendingRemoteRunId !== undefined) void following.cancelTaskRemoteRun(task);
    else if (task.pendingJobId !== undefined) void following.cancelTaskJob(task);
  }

  async blockTask(context: ConversationContext, id: string, blocker: string): Promise<void> {
    const task = await this.state.patch(id, {
      status: 'blocked',
      blocker: leadingCharacters(blocker, TEXT_LIMIT),
      question: undefined,
      nextStep: undefined,
      phase: 'checkpoint',
    });
    await this.taskAttention(context, task);
  }

  /** Posts the question or blocker once and notifies the owner, while this state of the task is still current. */
  async taskAttention(
    context: ConversationContext,
    task: ConversationTask,
    options: { postMessage?: boolean; shouldDeliver?: () => boolean } = {},
  ): Promise<void> {
    const text = task.status === 'needs_input' ? task.question : task.blocker;
    if ((task.status !== 'needs_input' && task.status !== 'blocked') || text === undefined) return;
    const attentionId = taskAttentionId(task);
    const due = () => {
      const current = this.state.known(task.id);
      return (
        !this.host.isShuttingDown() &&
        this.taskRuns.get(task.id)?.signal.aborted !== true &&
        current !== undefined &&
        current.status === task.status &&
        taskAttentionId(current) === attentionId &&
        !isAttentionDismissed(current) &&
        this.isLatest(context, current) &&
        (options.shouldDeliver?.() ?? true)
      );
    };
    const request = this.requestOf(task);
    const messageId = `${attentionId}-attention`;
    if (due() && options.postMessage !== false && request && !this.host.isKnown(messageId)) {
      const question: LocalChatMessage = {
        id: messageId,
        conversationId: this.host.conversationId,
        turnId: messageChainId(request),
        replyToMessageId: request.id,
        senderId: task.brivetId,
        role: 'assistant',
        body: text,
        status: 'complete',
        contentFormat: 'final',
        eventDepth: 1,
        createdAt: new Date().toISOString(),
      };
      await this.host.save(question);
      this.host.show(question);
    }
    const notify = this.host.dependencies.tasks?.notify;
    if (!due() || !notify) return;
    const brivetName = context.brivets.find((brivet) => brivet.id === task.brivetId)?.displayName ?? 'Brivet';
    const result = await notify(
      { id: attentionId, conversationId: task.conversationId, brivetName, status: task.status, message: text },
      { shouldDeliver: due },
    ).catch((error: unknown) => ({ delivered: false, error: errorSentence(error) }));
    if (!due()) return;
    const notificationError = result.delivered
      ? undefined
      : leadingCharacters(result.error ?? 'The desktop notification could not be delivered.', TEXT_LIMIT);
    if (notificationError !== task.notificationError) await this.state.patch(task.id, { notificationError });
  }

  /** Stops the given task, or every task of the conversation that is working. */
  async stopTask(taskId?: string): Promise<void> {
    const stopped: ConversationTask[] = [];
    try {
      for (const task of await this.state.list()) {
        if (taskId !== undefined && task.id !== taskId) continue;
        if (task.status === 'complete' || (task.status === 'stopped' && task.pendingRemoteRunId === undefined))
          continue;
        if (taskId === undefined && task.status !== 'working' && !this.taskRuns.has(task.id)) continue;
        const summary =
          task.pendingRemoteRunId !== undefined
            ? 'Task continuation stopped. Requesting cancellation of the remote run.'
            : task.pendingJobId !== undefined
              ? 'Task continuation stopped. Requesting cancellation of the workspace job.'
              : 'Stopped by the user. Saved results are retained.';
        stopped.push(task);
        await this.state.patch(task.id, { status: 'stopped', summary });
        this.taskRuns.get(task.id)?.abort();
        this.cancelWaitingWork(task);
      }
    } catch (error) {
      for (const task of stopped) this.taskRuns.get(task.id)?.abort();
      if (taskId !== undefined) this.taskRuns.get(taskId)?.abort();
      this.host.setError(`Could not save the stopped task: ${errorSentence(error)}`);
    }
  }

  /** Runs a stopped, blocked or waiting task again, starting with an assessment of what is saved. */
  async resumeTask(context: ConversationContext, taskId: string): Promise<void> {
    // Marked before the first await: a poll that settles this task's run may try to resume it too.
    if (this.taskRuns.has(taskId) || this.taskReviews.has(taskId)) return;
    this.taskReviews.add(taskId);
    try {
      await this.host.load();
      let task = await this.state.byId(taskId);
      if (task?.pendingRemoteRunId !== undefined) {
        await this.host.following().pollRemoteRuns();
        task = await this.state.byId(taskId);
        if (task?.pendingRemoteRunId !== undefined) {
          throw new Error('This task is waiting for its existing remote run. Reconnecting does not submit it again.');
        }
      }
      if (!task || task.status === 'complete' || this.taskRuns.has(taskId)) return;
      const request = this.requestOf(task);
      const eligible =
        request !== undefined &&
        taskEligible(this.host.dependencies, context, this.host.messages(), request) &&
        this.isLatest(context, task) &&
        this.isMember(context, task.brivetId);
      if (!eligible) throw new Error('Only the latest owner request in this DM can be continued.');
      const patch: Partial<ConversationTask> = {};
      if (task.pendingJobId !== undefined) {
        const result = jobResult(this.host.messages(), task);
        if (!result) {
          throw new Error('This task is waiting for its saved workspace job. Review that job before continuing.');
        }
        Object.assign(patch, { pendingJobId: undefined, lastResponseMessageId: result.id });
      }
      await this.state.patch(taskId, {
        ...patch,
        status: 'working',
        phase: 'assessing',
        question: undefined,
        blocker: undefined,
        notificationError: undefined,
        stalls: 0,
        lastFingerprint: undefined,
      });
      this.taskContexts.set(taskId, context);
      await this.host.reply({
        context,
        message: request,
        onlyBrivetId: task.brivetId,
        attemptKey: crypto.randomUUID(),
        reviewedBrivetId: task.brivetId,
        taskReviewId: taskId,
      });
    } finally {
      this.taskReviews.delete(taskId);
    }
  }

  /**
   * Turns a saved answer to the latest owner request into a task and checks
   * it: the owner's way back in after a tool conversation ended without one.
   */
  async reviewTask(context: ConversationContext, messageId: string): Promise<void> {
    await this.host.load();
    const messages = this.host.messages();
    const request = messages.find((message) => message.id === messageId);
    const latest =
      request !== undefined &&
      taskEligible(this.host.dependencies, context, messages, request) &&
      latestOwnerSource(messages, context.scope.userId)?.id === request.id;
    if (!latest) throw new Error('Only the latest owner request in this DM can be reviewed.');
    const reply = messages.findLast(
      (message) =>
        message.role === 'assistant' &&
        message.replyToMessageId === request.id &&
        message.deleted !== true &&
        message.status !== 'working' &&
        message.body.trim() !== '' &&
        this.isMember(context, message.senderId),
    );
    if (!reply) throw new Error('There is no saved Brivet response to review.');
    const id = conversationTaskId(this.host.conversationId, request.id, reply.senderId);
    if (!(await this.state.byId(id))) {
      const now = new Date().toISOString();
      await this.state.save({
        id,
        conversationId: this.host.conversationId,
        brivetId: reply.senderId,
        sourceMessageId: request.id,
        status: 'working',
        summary: 'Reviewing the saved response before continuing.',
        createdAt: now,
        updatedAt: now,
        steps: 0,
        stalls: 0,
        phase: 'assessing',
        lastResponseMessageId: reply.id,
      });
    }
    await this.resumeTask(context, id);
  }

  async dismissBlockedTask(context: ConversationContext, taskId: string, attentionId: string): Promise<void> {
    await this.host.load();
    const task = await this.state.byId(taskId);
    const request = task && this.requestOf(task);
    const dismissible =
      task !== undefined &&
      request !== undefined &&
      task.status === 'blocked' &&
      taskAttentionId(task) === attentionId &&
      !isAttentionDismissed(task) &&
      this.isLatest(context, task) &&
      taskEligible(this.host.dependencies, context, this.host.messages(), request) &&
      this.isMember(context, task.brivetId);
    if (dismissible) await this.state.save({ ...task, dismissedAttentionId: attentionId });
  }

  /** Raises a waiting task's notification again, without posting its question twice. */
  retryTaskNotification(context: ConversationContext, taskId: string): Promise<void> {
    const running = this.notificationRetries.get(taskId);
    if (running) return running;
    const retry = (async () => {
      await this.host.load();
      const task = await this.state.byId(taskId);
      if (!task || (task.status !== 'needs_input' && task.status !== 'blocked')) return;
      const request = this.requestOf(task);
      await this.taskAttention(context, task, {
        postMessage: false,
        shouldDeliver: () =>
          request !== undefined &&
          taskEligible(this.host.dependencies, context, this.host.messages(), request) &&
          this.isMember(context, task.brivetId),
      });
    })().finally(() => this.notificationRetries.delete(taskId));
    this.notificationRetries.set(taskId, retry);
    return retry;
  }

  /**
   * After a restart: a task caught between steps is resumed with an
   * assessment; one caught inside a step or waiting for a job is blocked for
   * review, because repeating its step could repeat a side effect.
   */
  async restoreTasks(context: ConversationContext): Promise<void> {
    if (!hasTaskDependencies(this.host.dependencies)) return;
    await this.host.load();
    this.host.following().remoteContext = context;
    for (const task of await this.state.list()) this.taskContexts.set(task.id, context);
    const pollSucceeded = await this.host.following().pollRemoteRuns();
    for (const task of await this.state.list()) {
      const skip =
        task.status !== 'working' ||
        this.taskRuns.has(task.id) ||
        this.restoredTasks.has(task.id) ||
        task.pendingRemoteRunId !== undefined ||
        (task.phase === 'tool' && !pollSucceeded);
      if (skip) continue;
      this.restoredTasks.add(task.id);
      if (!this.isLatest(context, task)) {
        await this.state.patch(task.id, { status: 'stopped', summary: SUPERSEDED });
        continue;
      }
      const lastResponse = this.host.messages().find((message) => message.id === task.lastResponseMessageId);
      const betweenSteps = task.phase === 'checkpoint' || task.phase === 'assessing';
      if (task.pendingJobId === undefined && betweenSteps && lastResponse !== undefined) {
        void this.resumeTask(context, task.id).catch((error: unknown) => this.host.setError(errorSentence(error)));
        continue;
      }
      await this.blockTask(
        context,
        task.id,
        task.pendingJobId !== undefined ? RESTART_DURING_JOB : RESTART_DURING_STEP,
      );
    }
  }

  /** The Brivet's replies to a task's request, for the views. */
  replies(task: ConversationTask): LocalChatMessage[] {
    return repliesTo(this.host.messages(), task.sourceMessageId, task.brivetId);
  }
}
