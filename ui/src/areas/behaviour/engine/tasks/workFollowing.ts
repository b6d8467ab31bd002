// Work that outlives the turn that started it: chief-of-staff jobs and
// coding runs on SSH hosts. The session follows both for its conversation,
// writes their results into the journal, hands them back to the waiting
// task (or lets the Brivet explain a result without one), and cancels them
// when the owner stops the task. Nothing here ever submits work again.
import { chiefJobStatusMessage, readChiefJob, type ChiefJob } from '../../jobs/jobRecords';
import type { LocalChatMessage } from '../../../data/journal/records';
import {
  isRemoteRunSettled,
  readRemoteRunView,
  RemoteRunUncertainError,
  stoppableRemoteRuns,
  type RemoteRunView,
} from '../../remote/remoteRuns';
import { TEXT_LIMIT, type ConversationTask } from '../../../data/tasks';
import { errorSentence } from '../../../../kit/errorSentence';
import type { ReplyRequest } from '../replyRequest';
import { leadingCharacters } from '../../../../kit/text';
import { parseToolConversation } from '../../../data/messages/toolTranscript';
import type { ConversationContext } from '../../../data/conversations/types';
import { changesTask, latestRuns, needsAnotherLook, remoteTaskPatch, settleTranscript } from './remoteResults';
import { latestOwnerSource } from './taskRules';
import type { TaskControl } from './taskSeams';

const POLL_INTERVAL_MS = 3_000;

/** What following needs of its session. */
export interface FollowingHost {
  messages(): LocalChatMessage[];
  isKnown(messageId: string): boolean;
  save(message: LocalChatMessage): Promise<void>;
  show(message: LocalChatMessage): void;
  isShuttingDown(): boolean;
  setError(sentence: string | undefined): void;
  /** Runs work in the session's input queue, after the journal and any exclusive work. */
  enqueue<T>(work: () => Promise<T>): Promise<T>;
  reply(request: ReplyRequest): Promise<void>;
  /** Shows runs in the session's `remoteRuns`; `undefined` empties it. */
  showRemoteRuns(runs: RemoteRunView[] | undefined): void;
  /** The session's `remoteRuns`, by run id. */
  shownRemoteRuns(): Record<string, unknown>;
}

export const followUpReplyId = (runId: string) => `remote-${runId}-followup`;
export const jobResultId = (job: ChiefJob) => `workspace-code-${job.id}-${job.attempt}-result`;

export class SessionFollowing {
  private watchingChiefJobs = false;
  private stopWatchingChiefJobs: (() => void) | undefined;
  private remoteRunPoll: Promise<boolean> | undefined;
  private remoteRunTimer: ReturnType<typeof setTimeout> | undefined;
  /** Runs started by turns still running: those turns follow them themselves. */
  readonly activeRemoteRuns = new Set<string>();
  private readonly remoteFollowUps = new Set<string>();
  /** The last context a follow-up reply can run with. */
  remoteContext: ConversationContext | undefined;

  constructor(
    private readonly host: FollowingHost,
    private readonly tasks: TaskControl,
  ) {}

  private get dependencies() {
    return this.tasks.host.dependencies;
  }

  private get conversationId() {
    return this.tasks.host.conversationId;
  }

  private get scope() {
    return this.tasks.host.scope;
  }

  // ---- chief-of-staff jobs ----

  /** Follows the conversation's jobs, once per session. */
  async watchChiefJobs(): Promise<void> {
    const watch = this.dependencies.watchChiefJobs;
    if (!watch || this.watchingChiefJobs) return;
    this.watchingChiefJobs = true;
    try {
      const stop = await watch(this.scope, this.conversationId, (job) => this.jobChanged(job));
      if (this.host.isShuttingDown()) stop();
      else this.stopWatchingChiefJobs = stop;
    } catch (error) {
      this.watchingChiefJobs = false;
      this.host.setError(`Could not load Workspace Code jobs: ${errorSentence(error)}`);
    }
  }

  private jobChanged(value: unknown): void {
    const saveFailed = (error: unknown) =>
      this.host.setError(`Could not save the Workspace Code result: ${errorSentence(error)}`);
    let job: ChiefJob;
    try {
      job = readChiefJob(value);
    } catch (error) {
      saveFailed(error);
      return;
    }
    if (job.conversationId !== this.conversationId) return;
    if (job.status === 'queued' || job.status === 'running' || job.status === 'cancelling') return;
    // Shown at once: the session's queue (a turn, its busy state) and the
    // journal write come after, and the job's own record already holds the
    // outcome, so the person never waits on them to read it.
    const result = this.resultMessage(job);
    if (result && !this.host.messages().some((shown) => shown.id === result.id)) this.host.show(result);
    this.host
      .enqueue(() => this.recordJob(job))
      .then((resume) => resume && this.resumeAfterJob(resume.taskId, resume.resultId, resume.context))
      .catch(saveFailed);
  }

  /** Writes the job's result message once and releases the task waiting for it. */
  private async recordJob(
    job: ChiefJob,
  ): Promise<{ taskId: string; resultId: string; context: ConversationContext } | undefined> {
    if (!this.host.messages().some((message) => message.id === job.sourceId)) return undefined;
    const resultId = jobResultId(job);
    const result = this.resultMessage(job);
    if (result) {
      // The journal gets the copy shown on the event, with its time.
      const message = this.host.messages().find((shown) => shown.id === resultId) ?? result;
      await this.host.save(message);
      this.host.show(message);
    }
    const task = (await this.tasks.state.list()).find(
      (candidate) => candidate.status === 'working' && candidate.pendingJobId === job.id,
    );
    const context = task && this.tasks.taskContexts.get(task.id);
    if (!task || !context) return undefined;
    await this.tasks.state.patch(task.id, {
      pendingJobId: undefined,
      phase: 'checkpoint',
      lastResponseMessageId: resultId,
    });
    return { taskId: task.id, resultId, context };
  }

  /** The job's result message, while it is not yet saved and the message it answers is shown. */
  private resultMessage(job: ChiefJob): LocalChatMessage | undefined {
    const resultId = jobResultId(job);
    if (this.host.isKnown(resultId)) return undefined;
    const source = this.host.messages().find((message) => message.id === job.sourceId);
    if (!source) return undefined;
    return {
      id: resultId,
      conversationId: this.conversationId,
      senderId: job.chiefId,
      role: 'assistant',
      body: chiefJobStatusMessage(job),
      status: 'complete',
      contentFormat: 'final',
      replyToMessageId: source.id,
      ...(source.turnId !== undefined ? { turnId: source.turnId } : {}),
      eventDepth: 1,
      createdAt: new Date().toISOString(),
    };
  }

  /** Resumes a task once its running loop (if any) has let go, when nothing newer took over. */
  private async resumeAfterJob(taskId: string, resultId: string, context: ConversationContext): Promise<void> {
    await this.tasks.whenLoopEnds(taskId);
    const task = await this.tasks.state.byId(taskId);
    const current =
      task?.status === 'working' &&
      task.phase === 'checkpoint' &&
      task.lastResponseMessageId === resultId &&
      this.isLatestSource(context, task);
    if (!current) return;
    await this.tasks.resumeTask(context, taskId).catch((error: unknown) => this.host.setError(errorSentence(error)));
  }

  /** Stops the job a stopped task waited for, and says on the task what became of it. */
  async cancelTaskJob(task: ConversationTask): Promise<void> {
    const jobId = task.pendingJobId;
    if (jobId === undefined) return;
    const stillWaiting = async () => {
      const current = await this.tasks.state.byId(task.id);
      return current?.status === 'stopped' && current.pendingJobId === jobId;
    };
    try {
      const cancel = this.dependencies.tasks?.cancelJob;
      if (!cancel) throw new Error('Workspace job cancellation is unavailable here. Cancel it from Workspace Code.');
      const job = readChiefJob(
        await cancel({
          scope: this.scope,
          conversationId: this.conversationId,
          sourceId: task.sourceMessageId,
          chiefId: task.brivetId,
          jobId,
        }),
      );
      if (!(await stillWaiting())) return;
      if (job.status === 'cancelling') {
        await this.tasks.state.patch(task.id, {
          summary:
            'Task continuation stopped. Workspace job cancellation was requested; its final result is still pending.',
        });
      } else if (job.status === 'cancelled') {
        await this.tasks.state.patch(task.id, {
          pendingJobId: undefined,
          summary: 'Stopped by the user. The workspace job was cancelled; saved results are retained.',
        });
      } else if (job.status === 'finished' || job.status === 'failed' || job.status === 'interrupted') {
        await this.tasks.state.patch(task.id, {
          pendingJobId: undefined,
          summary: `Task continuation stopped. The workspace job is already ${job.status}. Saved results are retained.`,
        });
      } else {
        throw new Error(`The workspace job is still ${job.status}; cancellation was not confirmed.`);
      }
    } catch (error) {
      const sentence = `Task continuation stopped, but the workspace job could not be cancelled: ${errorSentence(error)}`;
      this.host.setError(sentence);
      if (await stillWaiting().catch(() => false)) {
        await this.tasks.state
          .patch(task.id, { summary: leadingCharacters(sentence, TEXT_LIMIT) })
          .catch(() => undefined);
      }
    }
  }

  // ---- remote runs ----

  /** One look at the conversation's saved runs; false when they could not be listed. */
  pollRemoteRuns(): Promise<boolean> {
    const list = this.dependencies.remoteRuns?.list;
    if (!list || this.host.isShuttingDown()) return Promise.resolve(true);
    if (this.remoteRunPoll) return this.remoteRunPoll;
    this.cancelScheduledPoll();
    const poll = this.poll(list);
    this.remoteRunPoll = poll;
    return poll;
  }

  /**
   * The context a finished run's follow-up reply runs with: the last one a
   * turn or the open view gave, without what belonged to that one turn.
   */
  useRemoteContext(context: ConversationContext): void {
    const {
      event: _event,
      eventCause: _cause,
      agentDelivery: _delivery,
      trace: _trace,
      task: _task,
      taskContinuation: _continuation,
      taskPrompt: _prompt,
      remoteFollowUp: _followUp,
      onRemoteRun: _onRemoteRun,
      runtimeError: _runtimeError,
      ...conversationContext
    } = context;
    this.remoteContext = conversationContext;
  }

  /**
   * A run a turn of this session just started: shown at once, and left to the
   * turn until it releases it; the poll then records whatever it missed.
   */
  followStartedRun(run: RemoteRunView, context?: ConversationContext): () => void {
    if (context) this.useRemoteContext(context);
    this.activeRemoteRuns.add(run.runId);
    this.host.showRemoteRuns([run]);
    this.scheduleRemotePoll();
    return () => {
      this.activeRemoteRuns.delete(run.runId);
    };
  }

  scheduleRemotePoll(): void {
    if (this.remoteRunPoll || this.remoteRunTimer !== undefined || this.host.isShuttingDown()) return;
    this.remoteRunTimer = setTimeout(() => {
      this.remoteRunTimer = undefined;
      void this.pollRemoteRuns();
    }, POLL_INTERVAL_MS);
  }

  private cancelScheduledPoll(): void {
    if (this.remoteRunTimer !== undefined) clearTimeout(this.remoteRunTimer);
    this.remoteRunTimer = undefined;
  }

  private async poll(list: (scope: typeof this.scope, conversationId: string) => Promise<unknown[]>) {
    let again = false;
    try {
      let runs: RemoteRunView[];
      try {
        runs = (await list(this.scope, this.conversationId)).map(readRemoteRunView);
      } catch (error) {
        if (this.host.isShuttingDown()) return false;
        again = true;
        await this.connectionLost(errorSentence(error));
        return false;
      }
      if (this.host.isShuttingDown()) return false;
      again = runs.some(needsAnotherLook);
      try {
        for (const run of latestRuns(runs)) {
          if (run.conversationId !== this.conversationId || this.activeRemoteRuns.has(run.runId)) continue;
          if (run.taskId !== undefined && this.tasks.taskRuns.has(run.taskId)) continue;
          this.host.showRemoteRuns([run]);
          await this.recordRemoteResult(run);
        }
        again ||= (await this.tasks.state.list()).some((task) => task.pendingRemoteRunId !== undefined);
      } catch (error) {
        again = true;
        this.host.setError(errorSentence(error));
      }
      return true;
    } finally {
      this.remoteRunPoll = undefined;
      if (again && !this.host.isShuttingDown()) {
        this.cancelScheduledPoll();
        this.scheduleRemotePoll();
      }
    }
  }

  /** Every waiting task learns why its run cannot be seen; nothing is submitted again. */
  private async connectionLost(sentence: string): Promise<void> {
    this.host.showRemoteRuns(undefined);
    this.host.setError(`Could not reconnect to saved remote runs: ${sentence}`);
    const tasks = await this.tasks.state.list().catch(() => []);
    for (const task of tasks) {
      if (task.pendingRemoteRunId === undefined) continue;
      await this.tasks.state
        .patch(task.id, { remoteRunConnectionError: leadingCharacters(sentence, TEXT_LIMIT) })
        .catch(() => undefined);
    }
  }

  /** Applies one run view to its reply and its task. */
  async recordRemoteResult(run: RemoteRunView): Promise<void> {
    const { host } = this;
    if (host.isShuttingDown() || run.conversationId !== this.conversationId) return;
    if (!run.sourceMessageId || !run.responseMessageId) return;
    const messages = host.messages();
    const source = messages.find((message) => message.id === run.sourceMessageId && message.deleted !== true);
    const response = messages.find(
      (message) =>
        message.id === run.responseMessageId &&
        message.deleted !== true &&
        message.role === 'assistant' &&
        message.senderId === run.brivetId &&
        message.replyToMessageId === run.sourceMessageId,
    );
    if (!source || !response) return;

    let task: ConversationTask | undefined;
    if (run.taskId !== undefined) {
      task = await this.tasks.state.byId(run.taskId);
      const matches =
        task !== undefined &&
        task.brivetId === run.brivetId &&
        task.sourceMessageId === source.id &&
        (task.pendingRemoteRunId === undefined || task.pendingRemoteRunId === run.runId);
      if (!matches) return;
    }

    const transcript = parseToolConversation(response.body);
    const exchange = transcript?.exchanges.at(-1);
    if (!transcript || !exchange || exchange.tool !== run.agent) return;
    const followUpId = followUpReplyId(run.runId);
    const followUpSaved = () =>
      host.isKnown(followUpId) || host.messages().some((message) => message.id === followUpId);
    const replyBlank = transcript.reply.trim() === '';
    const waiting = task?.pendingRemoteRunId === run.runId;
    const applies =
      waiting ||
      exchange.status === 'running' ||
      (task === undefined && replyBlank && !followUpSaved()) ||
      task?.pendingRemoteFollowUp === run.runId;
    if (!applies) return;

    if (!isRemoteRunSettled(run)) {
      const patch = remoteTaskPatch(run);
      if (task && changesTask(task, patch)) await this.tasks.state.patch(task.id, patch);
      return;
    }

    await host.enqueue(async () => {
      const current = host.messages().find((message) => message.id === response.id) ?? response;
      const body = settleTranscript(current.body, exchange, run, waiting && replyBlank);
      if (body === undefined && current.status !== 'working') return;
      // An interrupted run is looked at again and again: a reply it already settled is not appended anew.
      if (body === current.body && current.status === 'complete' && current.error === undefined) return;
      const settled: LocalChatMessage = { ...current, body: body ?? current.body, status: 'complete' };
      delete settled.error;
      await host.save(settled);
      host.show(settled);
    });
    if (host.isShuttingDown()) return;

    if (task) {
      await this.settleTask(task, run, response.id, followUpId);
      return;
    }
    this.followUp(run, source, followUpSaved());
  }

  private async settleTask(
    task: ConversationTask,
    run: RemoteRunView,
    responseId: string,
    followUpId: string,
  ): Promise<void> {
    const context = this.tasks.taskContexts.get(task.id) ?? this.remoteContext;
    if (run.status === 'interrupted') {
      const patch = remoteTaskPatch(run);
      const current = (await this.tasks.state.byId(task.id)) ?? task;
      const updated = changesTask(current, patch) ? await this.tasks.state.patch(task.id, patch) : current;
      if (updated.status === 'working' && context) {
        await this.tasks.blockTask(context, task.id, new RemoteRunUncertainError(run).message);
      }
      return;
    }
    const current = (await this.tasks.state.byId(task.id)) ?? task;
    const followUp = this.host.messages().find((message) => message.id === followUpId);
    const followUpExists = followUp !== undefined || this.host.isKnown(followUpId);
    const waitsForFollowUp = (current.status === 'working' || current.status === 'blocked') && !followUpExists;
    const updated = await this.tasks.state.patch(task.id, {
      ...remoteTaskPatch(run),
      pendingRemoteRunId: undefined,
      phase: 'checkpoint',
      lastResponseMessageId: followUp?.status === 'complete' ? followUpId : responseId,
      pendingRemoteFollowUp: waitsForFollowUp ? run.runId : undefined,
      // A stopped task said it waited for its run's confirmed end: now it has it.
      ...(current.status === 'stopped' ? { summary: `Remote run ${run.status}. Saved results are retained.` } : {}),
    });
    const resumable =
      context !== undefined &&
      updated.status === 'working' &&
      this.isLatestSource(context, updated) &&
      !this.tasks.taskRuns.has(updated.id);
    if (!resumable) return;
    void this.tasks.resumeTask(context, updated.id).catch((error: unknown) => this.host.setError(errorSentence(error)));
  }

  /** Without a task, the Brivet explains a finished run in one follow-up reply. */
  private followUp(run: RemoteRunView, source: LocalChatMessage, followUpSaved: boolean): void {
    const context = this.remoteContext;
    const due =
      context !== undefined &&
      !followUpSaved &&
      !this.remoteFollowUps.has(run.runId) &&
      latestOwnerSource(this.host.messages(), context.scope.userId)?.id === source.id &&
      context.conversation.participantIds.includes(run.brivetId) &&
      context.brivets.some((brivet) => brivet.id === run.brivetId);
    if (!due) return;
    this.remoteFollowUps.add(run.runId);
    void this.host
      .reply({
        context: { ...context, remoteFollowUp: run.runId },
        message: source,
        onlyBrivetId: run.brivetId,
        attemptKey: crypto.randomUUID(),
        // The Brivet answered this request already; the result is what it now explains.
        reviewedBrivetId: run.brivetId,
      })
      .catch((error: unknown) => this.host.setError(errorSentence(error)))
      .finally(() => this.remoteFollowUps.delete(run.runId));
  }

  /** Asks the host to stop a stopped task's run, and says on the task what is known of it. */
  async cancelTaskRemoteRun(task: ConversationTask): Promise<void> {
    const runId = task.pendingRemoteRunId;
    if (runId === undefined) return;
    const stillWaiting = async () => {
      const current = await this.tasks.state.byId(task.id);
      return current?.status === 'stopped' && current.pendingRemoteRunId === runId;
    };
    try {
      const cancel = this.dependencies.remoteRuns?.cancel;
      if (!cancel) throw new Error('Remote cancellation is unavailable. Check the saved run on the SSH host.');
      const run = readRemoteRunView(await cancel(this.scope, runId));
      if (!(await stillWaiting())) return;
      const connectionError = run.connectionError?.trim();
      await this.tasks.state.patch(task.id, {
        remoteRunStatus: run.status,
        remoteRunConnectionError: connectionError ? leadingCharacters(connectionError, TEXT_LIMIT) : undefined,
        summary: isRemoteRunSettled(run)
          ? `Remote run ${run.status}. Saved results are retained.`
          : 'Remote cancellation was requested; waiting for its confirmed result.',
      });
      if (!this.tasks.taskRuns.has(task.id) && !this.activeRemoteRuns.has(runId)) await this.recordRemoteResult(run);
    } catch (error) {
      if (!(await stillWaiting().catch(() => false))) return;
      await this.tasks.state
        .patch(task.id, {
          remoteRunConnectionError: leadingCharacters(errorSentence(error), TEXT_LIMIT),
          summary:
            'The task is stopped, but remote cancellation could not be confirmed. Reconnect to check the saved run.',
        })
        .catch(() => undefined);
    }
  }

  /**
   * Why this reply may not be answered again yet: its coding tool may still
   * be working on an SSH host, and a retry would start the same work twice.
   */
  async retryBlocker(reply: LocalChatMessage): Promise<string | undefined> {
    const list = this.dependencies.remoteRuns?.list;
    if (!list || !parseToolConversation(reply.body)?.exchanges.length) return undefined;
    let runs: RemoteRunView[];
    try {
      runs = (await list(this.scope, this.conversationId)).map(readRemoteRunView);
    } catch (error) {
      return `Could not check this reply's remote run, so it was not retried: ${errorSentence(error)}`;
    }
    const run = latestRuns(runs).find((candidate) => candidate.responseMessageId === reply.id);
    if (!run || isRemoteRunSettled(run)) return undefined;
    this.host.showRemoteRuns([run]);
    this.scheduleRemotePoll();
    return run.status === 'cancelling'
      ? `This reply's remote run is still stopping on ${run.host}. Retry once the host has confirmed the stop.`
      : `This reply's remote run is still working on ${run.host}. Retrying now would run the task a second time: wait for its result or stop it first.`;
  }

  /**
   * Asks the hosts to stop the runs no turn of this page follows (those of
   * replies from before a relaunch); a turn's own runs stop with the turn.
   * The poll then settles each reply once its host confirms the stop.
   */
  stopFollowedRuns(): void {
    const cancel = this.dependencies.remoteRuns?.cancel;
    if (!cancel) return;
    for (const run of stoppableRemoteRuns(this.host.shownRemoteRuns())) {
      if (run.conversationId !== this.conversationId || this.activeRemoteRuns.has(run.runId)) continue;
      void cancel(this.scope, run.runId).then(
        (view) => {
          if (this.host.isShuttingDown()) return;
          this.host.showRemoteRuns([readRemoteRunView(view)]);
          this.scheduleRemotePoll();
        },
        (error: unknown) => this.host.setError(`Could not stop the remote run on ${run.host}: ${errorSentence(error)}`),
      );
    }
  }

  private isLatestSource(context: ConversationContext, task: ConversationTask): boolean {
    return latestOwnerSource(this.host.messages(), context.scope.userId)?.id === task.sourceMessageId;
  }

  /** The page is going away: no more job events, no more polls. */
  shutdown(): void {
    this.cancelScheduledPoll();
    this.stopWatchingChiefJobs?.();
    this.stopWatchingChiefJobs = undefined;
  }
}
