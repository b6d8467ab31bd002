// The conversation session: the one object that runs a conversation of one
// workspace partition. Every input is written to the journal before
// anything else happens; then the member Brivets get to answer it.
//
// The session itself only wires its parts together and checks the caller's
// context: `SessionCore` holds the state, the journal and the input queue;
// `SessionSends` takes messages in; `SessionExclusiveWork` runs what must run
// alone; reply batches, tasks, work following, discussions and moderation
// each have their own module.
import type { ChatScope, LocalChatMessage } from '../../data/journal/records';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { retryableSetupDraft, type ModelSetupResult } from './brivetSetup';
import { ChainTable } from './chainGate';
import type { SessionDependencies } from './dependencies';
import { SessionDiscussions } from './discussions';
import { errorSentence } from '../../../kit/errorSentence';
import { LaneScheduler, pageLanes } from './lanes';
import { ReceiptBook } from './receiptBook';
import { runReplyBatch, type BatchHost, type ReplyRequest } from './replyBatch';
import { REMOTE_RUN_DETACHED } from './replyTurn';
import { sameScopeJson } from '../../data/journal/records';
import { retryTarget, validateContext } from './sessionChecks';
import { SessionCore } from './sessionCore';
import { SessionExclusiveWork } from './sessionExclusive';
import { SessionModeration } from './sessionModeration';
import { SessionSends } from './sessionSends';
import { SessionTasks } from './tasks/taskSession';
import { SessionFollowing } from './tasks/workFollowing';
import type { ConversationContext, SessionState } from '../../data/conversations/types';

export { REMOTE_RUN_DETACHED };

/** How weighty an owner's own discussion is. */
const OWNER_DISCUSSION_SEVERITY = 5;

export class BrivetChatSession {
  private readonly core: SessionCore;
  private readonly book: ReceiptBook;
  private readonly tasks: SessionTasks;
  private readonly following: SessionFollowing;
  private readonly chains = new ChainTable();
  private readonly moderation: SessionModeration;
  private readonly discussions: SessionDiscussions;
  private readonly sends: SessionSends;
  private readonly exclusiveWork: SessionExclusiveWork;

  constructor(
    readonly scope: ChatScope,
    readonly conversationId: string,
    private readonly dependencies: SessionDependencies,
    private readonly lanes: LaneScheduler = pageLanes,
  ) {
    const core = new SessionCore(scope, conversationId, dependencies, {
      unsavedSends: () => this.sends.unsaved(),
      journalRead: () => {
        void this.following.watchChiefJobs();
        // A reply's tool may still be running on an SSH host from before a relaunch.
        void this.following.pollRemoteRuns();
      },
    });
    this.core = core;
    this.discussions = new SessionDiscussions((discussion) => core.store.update({ discussion }));
    this.book = new ReceiptBook(scope, () => core.store.update({ events: this.book.snapshot() }));
    // What task and work following both do with the conversation's messages.
    const messagePorts = {
      messages: () => core.messages(),
      isKnown: (messageId: string) => core.isKnown(messageId),
      save: (message: LocalChatMessage) => core.save(message),
      show: (message: LocalChatMessage) => core.show(message),
      isShuttingDown: () => core.shuttingDown,
      setError: (sentence: string) => core.setError(sentence),
      reply: (request: ReplyRequest) => this.reply(request),
    };
    this.tasks = new SessionTasks({
      scope,
      conversationId,
      dependencies,
      ...messagePorts,
      load: () => this.load(),
      following: () => this.following,
    });
    this.following = new SessionFollowing(
      {
        ...messagePorts,
        enqueue: (work) => core.enqueue(work),
        showRemoteRuns: (runs) =>
          core.store.update(({ remoteRuns }) => ({
            remoteRuns: runs ? { ...remoteRuns, ...Object.fromEntries(runs.map((run) => [run.runId, run])) } : {},
          })),
        shownRemoteRuns: () => core.store.snapshot().remoteRuns,
      },
      this.tasks,
    );
    this.moderation = new SessionModeration({
      scope,
      dependencies,
      readJournal: () => core.readJournalAfresh(),
      removeFromView: (ids) => {
        for (const id of ids) core.remove(id);
      },
      setError: (sentence) => core.setError(sentence),
      state: () => core.store.snapshot(),
      patchState: (patch) => core.store.update(patch),
    });
    this.sends = new SessionSends({
      core,
      discussions: this.discussions,
      tasks: this.tasks,
      reply: (request) => this.reply(request),
    });
    this.exclusiveWork = new SessionExclusiveWork(core);
  }

  snapshot(): SessionState {
    return this.core.store.snapshot();
  }

  subscribe(listener: () => void): () => void {
    return this.core.store.subscribe(listener);
  }

  /** The caller's context must be this session's conversation. */
  private check(context: ConversationContext): void {
    validateContext(context, this.scope, this.conversationId);
  }

  /** Reads the journal once (again only when forced while idle). */
  load(force = false): Promise<void> {
    return this.core.load(force);
  }

  // ---- replies ----

  private get batchHost(): BatchHost {
    const { core } = this;
    return {
      scope: this.scope,
      dependencies: this.dependencies,
      lanes: this.lanes,
      book: this.book,
      chains: this.chains,
      isShuttingDown: () => core.shuttingDown,
      messages: () => core.messages(),
      state: () => core.store.snapshot(),
      registerBatch: (controller) => core.registerBatch(controller),
      unregisterBatch: (controller) => core.unregisterBatch(controller),
      show: (message) => core.show(message),
      remove: (messageId) => core.remove(messageId),
      save: (message) => core.save(message),
      setError: (sentence) => core.setError(sentence),
      patchState: (patch) => core.store.update(patch),
      tasks: this.tasks,
      deleteForBrivet: (request) => this.moderation.deleteForBrivet(request),
      remoteRunStarted: (run, context) => this.following.followStartedRun(run, context),
      discussions: this.discussions,
      startDiscussion: (context, message, flaggedBy, severity) =>
        this.startDiscussion(context, message, flaggedBy, severity),
    };
  }

  /** Lets the member Brivets answer a saved message. Resolves when every delivery has settled. */
  reply(request: ReplyRequest): Promise<void> {
    return runReplyBatch(this.batchHost, request);
  }

  /** Answers again for a failed or interrupted reply, or posts a failed setup proposal again. */
  async retry(context: ConversationContext, messageId: string): Promise<void> {
    const { core } = this;
    if (core.busy) return;
    this.check(context);
    const proposal = core.findMessage(messageId);
    const draft = proposal && retryableSetupDraft(proposal);
    if (draft) {
      await this.startBrivetSetup(context, draft);
      return;
    }
    await this.load();
    if (core.busy) return;
    const target = retryTarget(context, core.messages(), messageId);
    if (!target) return;
    if ('missing' in target) {
      core.setError('The original event message is unavailable.');
      return;
    }
    const failed = core.findMessage(messageId);
    const blocker = failed && (await this.following.retryBlocker(failed));
    if (blocker !== undefined) {
      core.setError(blocker);
      return;
    }
    if (core.busy) return;
    core.setError(undefined);
    void this.reply({
      context,
      message: target.answered,
      onlyBrivetId: target.brivetId,
      retriedBrivetId: target.brivetId,
      attemptKey: crypto.randomUUID(),
    });
  }

  // ---- messages coming in ----

  /** Sends the owner's message: true once it is saved and the Brivets are answering. */
  send(context: ConversationContext, body: string, replyToMessageId?: string): Promise<boolean> {
    return this.sends.send(context, body, replyToMessageId);
  }

  /** Takes in an owner message created elsewhere in the workspace; false when it was already here. */
  receiveMessage(context: ConversationContext, message: LocalChatMessage): Promise<boolean> {
    return this.sends.receiveMessage(context, message);
  }

  /** A Brivet-to-Brivet direct message arriving in this conversation. */
  deliverAgentMessage(context: ConversationContext, senderId: string, body: string, remaining: number): Promise<void> {
    return this.sends.deliverAgentMessage(context, senderId, body, remaining);
  }

  /** Posts the owner's opening message and the Chief of Staff's proposed setup. */
  startBrivetSetup(context: ConversationContext, draft: Record<string, unknown>): Promise<boolean> {
    return this.sends.startBrivetSetup(context, draft);
  }

  /** After a Brivet was created from this thread, the Chief of Staff offers it an avatar. */
  recordBrivetSetupCreated(
    context: ConversationContext,
    brivet: BrivetConfiguration,
    modelSetup?: ModelSetupResult,
  ): Promise<void> {
    return this.sends.recordBrivetSetupCreated(context, brivet, modelSetup);
  }

  // ---- discussions ----

  /** The owner may open a discussion of their own sent channel message, once. */
  canStartDiscussion(context: ConversationContext, message: LocalChatMessage): boolean {
    return !this.core.busy && this.discussions.ownerMayStart(context, message);
  }

  /** The owner opens a discussion of one of their messages. */
  discussMessage(context: ConversationContext, messageId: string): boolean {
    this.check(context);
    const message = this.core.findMessage(messageId);
    if (!message || !this.canStartDiscussion(context, message)) return false;
    return this.startDiscussion(context, message, context.scope.userId, OWNER_DISCUSSION_SEVERITY);
  }

  private startDiscussion(
    context: ConversationContext,
    message: LocalChatMessage,
    flaggedBy: string,
    severity: number,
  ): boolean {
    const discussion = this.discussions.start(context, message, flaggedBy, severity, this.core.messages());
    if (!discussion) return false;
    void this.reply({ context, message, discussion });
    return true;
  }

  /** The owner ends the open discussion of this message. */
  endDiscussion(context: ConversationContext, rootId: string): void {
    this.check(context);
    this.discussions.endByOwner(context, rootId);
  }

  /** The owner stops one Brivet's part in the open discussion of this message. */
  stopDiscussing(context: ConversationContext, rootId: string, brivetId: string): void {
    this.check(context);
    this.discussions.stopByOwner(context, rootId, brivetId);
  }

  // ---- work that runs alone ----

  /** Runs an importer alone, then reads the journal again. */
  importHistory(importer: () => Promise<void>): Promise<void> {
    return this.exclusiveWork.importHistory(importer);
  }

  /** Lets the failed Brivet's managers (or the Brivet) explain a failure that happened outside a turn. */
  reportRuntimeFailure(context: ConversationContext, brivetId: string, error: unknown): Promise<void> {
    return this.exclusiveWork.reportRuntimeFailure(context, brivetId, error);
  }

  /** Deletes messages the owner chose, alone: nothing else runs meanwhile. Resolves with the deleted ids. */
  deleteMessages(
    context: ConversationContext,
    messageIds: readonly string[],
    requestId: string,
    _origin: 'ui' | 'cli' = 'ui',
  ): Promise<string[]> {
    return this.exclusiveWork.deleteMessages(context, messageIds, requestId);
  }

  /** Deletes one message; a failure is shown as the session's error. */
  deleteMessage(context: ConversationContext, messageId: string): Promise<void> {
    return this.exclusiveWork.deleteMessage(context, messageId);
  }

  // ---- moderation ----

  /** The owner answers the deletion approval card with this id. */
  resolveDeletionApproval(id: string, approved: boolean): void {
    this.moderation.resolveDeletionApproval(id, approved);
  }

  /** Turns Zeus mode on for the Brivet of the approval card, which approves it. */
  enableZeusAndApproveDeletion(context: ConversationContext, id: string): Promise<boolean> {
    this.check(context);
    return this.moderation.enableZeusAndApproveDeletion(context, id);
  }

  /** The owner answers a Brivet's request for Zeus mode. */
  resolveZeusRequest(context: ConversationContext, messageId: string, approve: boolean): Promise<void> {
    this.check(context);
    return this.moderation.resolveZeusRequest(context, messageId, approve);
  }

  // ---- tasks and work that outlives a turn ----

  /** Re-attaches this conversation's saved tasks after the app started. */
  restoreTasks(context: ConversationContext): Promise<void> {
    this.check(context);
    return this.tasks.restoreTasks(context);
  }

  stopTask(taskId?: string): Promise<void> {
    return this.tasks.stopTask(taskId);
  }

  resumeTask(context: ConversationContext, taskId: string): Promise<void> {
    this.check(context);
    return this.tasks.resumeTask(context, taskId);
  }

  /** Makes the saved answer to the latest owner request a task and checks it. */
  reviewTask(context: ConversationContext, messageId: string): Promise<void> {
    this.check(context);
    return this.tasks.reviewTask(context, messageId);
  }

  dismissBlockedTask(context: ConversationContext, taskId: string, attentionId: string): Promise<void> {
    this.check(context);
    return this.tasks.dismissBlockedTask(context, taskId, attentionId);
  }

  retryTaskNotification(context: ConversationContext, taskId: string): Promise<void> {
    this.check(context);
    return this.tasks.retryTaskNotification(context, taskId);
  }

  /** Looks at the conversation's saved remote runs; false when they could not be listed. */
  pollRemoteRuns(): Promise<boolean> {
    return this.following.pollRemoteRuns();
  }

  /**
   * The open conversation's context: a saved remote run that finishes with no
   * turn of this page following it (after a relaunch) is explained in it.
   * Given before the first load, the load's look at the runs already has it.
   */
  followRemoteRuns(context: ConversationContext): void {
    if (context.conversation.id !== this.conversationId || !sameScopeJson(context.scope, this.scope)) return;
    this.following.useRemoteContext(context);
    if (this.core.isLoaded) void this.following.pollRemoteRuns();
  }

  // ---- stopping ----

  /**
   * Stops the conversation's tasks, every reply batch, a recovery it runs,
   * and the remote runs of replies that outlived the page that started them.
   */
  stop(): void {
    void this.tasks.stopTask();
    this.core.abortBatches();
    this.exclusiveWork.abortRecovery();
    this.following.stopFollowedRuns();
  }

  /** The page is going away: batches end, but coding runs on SSH hosts are left running. */
  shutdown(): void {
    this.core.markShuttingDown();
    this.discussions.close();
    this.following.shutdown();
    this.core.abortBatches(REMOTE_RUN_DETACHED);
    this.exclusiveWork.abortRecovery(REMOTE_RUN_DETACHED);
  }

  // ---- the view's own state ----

  clearModelSetupRequest(messageId: string): void {
    if (this.core.store.snapshot().modelSetupRequest?.messageId === messageId)
      this.core.store.update({ modelSetupRequest: undefined });
  }

  reportDeliveryError(error: unknown): void {
    this.core.setError(`Agent DM delivery failed: ${errorSentence(error)}`);
  }
}
