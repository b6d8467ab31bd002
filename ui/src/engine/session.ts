// The conversation session: the one object that runs a conversation of one
// workspace partition. Every input is written to the journal before
// anything else happens; then the member Brivets get to answer it.
import type { ChatScope, LocalChatMessage } from '../journal/records';
import type { BrivetConfiguration } from '../workspace/types';
import {
  SETUP_SEND_KEY,
  checkSetupThread,
  postSetupCreatedReceipt,
  postSetupMessages,
  retryableSetupDraft,
  setupCreatedReceiptId,
  setupMessages,
  type ModelSetupResult,
  type SetupPort,
} from './brivetSetup';
import { ChainTable } from './chainGate';
import { DEFAULT_SESSION_DEPENDENCIES } from './defaultDependencies';
import type { SessionDependencies } from './dependencies';
import { SessionDiscussions } from './discussions';
import { errorSentence } from './errors';
import { createConversationEvent } from './events';
import { LaneScheduler, pageLanes } from './lanes';
import { applyOwnerDeletion } from './ownerDeletion';
import { ReceiptBook } from './receiptBook';
import { runReplyBatch, type BatchHost, type ReplyRequest } from './replyBatch';
import { REMOTE_RUN_DETACHED } from './replyTurn';
import { recordConversationSaveFailure } from './runtimeRecords';
import { recoverRuntime, runtimeFailureMessage } from './runtimeRecovery';
import {
  MAX_MESSAGE_CHARACTERS,
  agentMessageDepth,
  checkAgentDelivery,
  checkIncomingMessage,
  retryTarget,
  sameScopeJson,
  validateContext,
} from './sessionChecks';
import { SessionModeration } from './sessionModeration';
import { SessionStore } from './sessionStore';
import { SessionTasks } from './tasks/taskSession';
import { SessionFollowing } from './tasks/workFollowing';
import { exceedsCharacters } from './text';
import type { ConversationContext, SessionState } from './types';

export { REMOTE_RUN_DETACHED };

/** How weighty an owner's own discussion is. */
const OWNER_DISCUSSION_SEVERITY = 5;

interface PendingSend {
  message: LocalChatMessage;
  proposal?: LocalChatMessage;
  /** The running send, while its input has not settled. */
  result?: Promise<boolean>;
}

export class BrivetChatSession {
  private readonly store = new SessionStore();
  private readonly knownMessageIds = new Set<string>();
  private readonly pendingSends = new Map<string, PendingSend>();
  private readonly batches = new Set<AbortController>();
  private readonly book: ReceiptBook;
  private readonly tasks: SessionTasks;
  private readonly following: SessionFollowing;
  private readonly chains = new ChainTable();
  private readonly moderation: SessionModeration;
  private readonly discussions = new SessionDiscussions((discussion) => this.store.update({ discussion }));
  private inputCount = 0;
  private inputTail: Promise<unknown> = Promise.resolve();
  private exclusive = false;
  private loaded = false;
  private inFlightLoad: Promise<void> | undefined;
  private shuttingDown = false;
  /** Stops the recovery that `reportRuntimeFailure` runs. */
  private recovery: AbortController | undefined;

  constructor(
    readonly scope: ChatScope,
    readonly conversationId: string,
    private readonly dependencies: SessionDependencies = DEFAULT_SESSION_DEPENDENCIES,
    private readonly lanes: LaneScheduler = pageLanes,
  ) {
    this.book = new ReceiptBook(scope, () => this.store.update({ events: this.book.snapshot() }));
    this.tasks = new SessionTasks({
      scope,
      conversationId,
      dependencies,
      messages: () => this.store.snapshot().messages,
      isKnown: (messageId) => this.knownMessageIds.has(messageId),
      save: (message) => this.saveMessage(message),
      show: (message) => this.store.show(message),
      isShuttingDown: () => this.shuttingDown,
      setError: (sentence) => this.setError(sentence),
      reply: (request) => this.reply(request),
      load: () => this.load(),
      following: () => this.following,
    });
    this.following = new SessionFollowing(
      {
        messages: () => this.store.snapshot().messages,
        isKnown: (messageId) => this.knownMessageIds.has(messageId),
        save: (message) => this.saveMessage(message),
        show: (message) => this.store.show(message),
        isShuttingDown: () => this.shuttingDown,
        setError: (sentence) => this.setError(sentence),
        enqueue: (work) => this.enqueueInput(work),
        reply: (request) => this.reply(request),
        showRemoteRuns: (runs) =>
          this.store.update(({ remoteRuns }) => ({
            remoteRuns: runs ? { ...remoteRuns, ...Object.fromEntries(runs.map((run) => [run.runId, run])) } : {},
          })),
      },
      this.tasks,
    );
    this.moderation = new SessionModeration({
      scope,
      dependencies,
      readJournal: () => this.readJournalAfresh(),
      removeFromView: (ids) => {
        for (const id of ids) this.store.remove(id);
      },
      setError: (sentence) => this.setError(sentence),
      state: () => this.store.snapshot(),
      patchState: (patch) => this.store.update(patch),
    });
  }

  snapshot(): SessionState {
    return this.store.snapshot();
  }

  subscribe(listener: () => void): () => void {
    return this.store.subscribe(listener);
  }

  private get busy(): boolean {
    return this.exclusive || this.inputCount > 0 || this.batches.size > 0;
  }

  private refreshBusy(): void {
    if (this.store.snapshot().busy !== this.busy) this.store.update({ busy: this.busy });
  }

  private setError(sentence: string | undefined): void {
    this.store.update({ error: sentence });
  }

  private setExclusive(exclusive: boolean): void {
    this.exclusive = exclusive;
    this.refreshBusy();
  }

  /** Reads the journal once (again only when forced while idle). */
  load(force = false): Promise<void> {
    if (this.inFlightLoad) return this.inFlightLoad;
    if (this.loaded && (!force || this.busy)) return Promise.resolve();
    const load = this.readJournal().finally(() => {
      this.inFlightLoad = undefined;
    });
    this.inFlightLoad = load;
    return load;
  }

  private async readJournal(): Promise<void> {
    this.store.update({ loading: true, error: undefined });
    try {
      const journal = await this.dependencies.load(this.scope, this.conversationId);
      for (const message of journal) this.knownMessageIds.add(message.id);
      this.loaded = true;
      const saved = new Set(journal.map((message) => message.id));
      const unsaved = [...this.pendingSends.values()]
        .filter((send) => send.result !== undefined)
        .flatMap((send) => (send.proposal ? [send.message, send.proposal] : [send.message]))
        .filter((message) => !saved.has(message.id))
        .map((message): LocalChatMessage => ({ ...message, status: 'working' }));
      this.store.update({
        messages: [...journal.filter((message) => message.deleted !== true), ...unsaved],
        loading: false,
      });
      void this.following.watchChiefJobs();
      // A reply's tool may still be running on an SSH host from before a relaunch.
      void this.following.pollRemoteRuns();
    } catch (error) {
      this.store.update({ loading: false, error: errorSentence(error) });
      throw error;
    }
  }

  /** Runs inputs one after another, each after the journal is loaded and no exclusive work runs. */
  private enqueueInput<T>(work: () => Promise<T>): Promise<T> {
    this.inputCount += 1;
    this.refreshBusy();
    const run = async () => {
      await this.store.until(() => !this.exclusive);
      await this.load();
      return work();
    };
    const result = this.inputTail.then(run, run);
    this.inputTail = result.catch(() => undefined);
    return result.finally(() => {
      this.inputCount -= 1;
      this.refreshBusy();
    });
  }

  private async saveMessage(message: LocalChatMessage): Promise<void> {
    await this.dependencies.save(this.scope, message);
    this.knownMessageIds.add(message.id);
  }

  private showUnsaved(messages: readonly LocalChatMessage[]): void {
    for (const message of messages) {
      if (!this.knownMessageIds.has(message.id)) this.store.show({ ...message, status: 'working' });
    }
  }

  private get batchHost(): BatchHost {
    return {
      scope: this.scope,
      dependencies: this.dependencies,
      lanes: this.lanes,
      book: this.book,
      chains: this.chains,
      isShuttingDown: () => this.shuttingDown,
      messages: () => this.store.snapshot().messages,
      state: () => this.store.snapshot(),
      registerBatch: (controller) => {
        this.batches.add(controller);
        this.refreshBusy();
      },
      unregisterBatch: (controller) => {
        this.batches.delete(controller);
        this.refreshBusy();
      },
      show: (message) => this.store.show(message),
      remove: (messageId) => this.store.remove(messageId),
      save: (message) => this.saveMessage(message),
      setError: (sentence) => this.setError(sentence),
      patchState: (patch) => this.store.update(patch),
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

  /** Sends the owner's message: true once it is saved and the Brivets are answering. */
  async send(context: ConversationContext, body: string, replyToMessageId?: string): Promise<boolean> {
    const trimmed = body.trim();
    if (this.exclusive || trimmed === '') return false;
    validateContext(context, this.scope, this.conversationId);
    if (exceedsCharacters(trimmed, MAX_MESSAGE_CHARACTERS)) {
      this.setError('Please send a shorter message (maximum 100,000 characters).');
      return false;
    }
    const key = JSON.stringify([trimmed, replyToMessageId ?? null]);
    const earlier = this.pendingSends.get(key);
    if (earlier?.result) return earlier.result;
    const pending: PendingSend = earlier ?? { message: this.ownerMessage(context, trimmed, replyToMessageId) };
    return this.startSend(key, pending, [pending.message], () => this.deliverSend(context, pending.message));
  }

  private ownerMessage(context: ConversationContext, body: string, replyToMessageId?: string): LocalChatMessage {
    return {
      id: crypto.randomUUID(),
      conversationId: this.conversationId,
      senderId: context.scope.userId,
      body,
      createdAt: new Date().toISOString(),
      status: 'sent',
      role: 'user',
      turnId: this.discussionChainOf(replyToMessageId) ?? crypto.randomUUID(),
      ...(replyToMessageId !== undefined ? { replyToMessageId } : {}),
    };
  }

  private startSend(
    key: string,
    pending: PendingSend,
    shown: readonly LocalChatMessage[],
    deliver: () => Promise<boolean>,
  ): Promise<boolean> {
    this.pendingSends.set(key, pending);
    this.showUnsaved(shown);
    this.setError(undefined);
    const settle = (sent: boolean) => {
      if (sent) {
        this.pendingSends.delete(key);
        return;
      }
      pending.result = undefined;
      // What did not reach the journal leaves the screen, unless it is shown as a failed setup to retry.
      for (const message of pending.proposal ? [pending.message, pending.proposal] : [pending.message]) {
        const shown = this.store.snapshot().messages.find((candidate) => candidate.id === message.id);
        if (shown && shown.status !== 'failed' && !this.knownMessageIds.has(message.id)) this.store.remove(message.id);
      }
    };
    const result = this.enqueueInput(deliver).then(
      (sent) => {
        settle(sent);
        return sent;
      },
      (error: unknown) => {
        settle(false);
        throw error;
      },
    );
    pending.result = result;
    return result;
  }

  private async deliverSend(context: ConversationContext, message: LocalChatMessage): Promise<boolean> {
    const discussion = this.discussions.current;
    if (message.replyToMessageId !== undefined && message.turnId !== discussion?.chainId) {
      // Replying to a message is posting inside its discussion, and that discussion is over.
      this.setError('This discussion has ended. Clear the reply target to post in the channel.');
      return false;
    }
    try {
      await this.saveMessage(message);
    } catch (error) {
      this.store.remove(message.id);
      const traceId = await recordConversationSaveFailure(this.dependencies, context, message, error);
      const trace = traceId === undefined ? '' : ` (Trace: ${traceId})`;
      this.setError(`Message was not sent: ${errorSentence(error)}${trace}`);
      return false;
    }
    this.store.show(message);
    if (discussion && message.replyToMessageId !== undefined) {
      this.discussions.addMessage(discussion, message, false);
      void this.reply({ context, message, discussion });
      return true;
    }
    if (!(await this.startTasks(context, message))) return true;
    void this.reply({ context, message });
    return true;
  }

  /** The chain of the open discussion holding this message, if any. */
  private discussionChainOf(messageId: string | undefined): string | undefined {
    const discussion = this.discussions.current;
    return messageId !== undefined && discussion?.status.messageIds.includes(messageId)
      ? discussion.chainId
      : undefined;
  }

  /** The owner may open a discussion of their own sent channel message, once. */
  canStartDiscussion(context: ConversationContext, message: LocalChatMessage): boolean {
    return !this.busy && this.discussions.ownerMayStart(context, message);
  }

  /** The owner opens a discussion of one of their messages. */
  discussMessage(context: ConversationContext, messageId: string): boolean {
    validateContext(context, this.scope, this.conversationId);
    const message = this.store.snapshot().messages.find((candidate) => candidate.id === messageId);
    if (!message || !this.canStartDiscussion(context, message)) return false;
    return this.startDiscussion(context, message, context.scope.userId, OWNER_DISCUSSION_SEVERITY);
  }

  private startDiscussion(
    context: ConversationContext,
    message: LocalChatMessage,
    flaggedBy: string,
    severity: number,
  ): boolean {
    const discussion = this.discussions.start(context, message, flaggedBy, severity, this.store.snapshot().messages);
    if (!discussion) return false;
    void this.reply({ context, message, discussion });
    return true;
  }

  /** The owner ends the open discussion of this message. */
  endDiscussion(context: ConversationContext, rootId: string): void {
    validateContext(context, this.scope, this.conversationId);
    this.discussions.endByOwner(context, rootId);
  }

  /** The owner stops one Brivet's part in the open discussion of this message. */
  stopDiscussing(context: ConversationContext, rootId: string, brivetId: string): void {
    validateContext(context, this.scope, this.conversationId);
    this.discussions.stopByOwner(context, rootId, brivetId);
  }

  /** Lets the task rules see a new owner message; false when its reply must not start. */
  private async startTasks(context: ConversationContext, message: LocalChatMessage): Promise<boolean> {
    try {
      await this.tasks.supersede(context, message);
      return true;
    } catch (error) {
      this.tasks.abortAll();
      this.setError(`Message saved, but the task could not start: ${errorSentence(error)}`);
      return false;
    }
  }

  /** Takes in an owner message created elsewhere in the workspace; false when it was already here. */
  async receiveMessage(context: ConversationContext, message: LocalChatMessage): Promise<boolean> {
    if (context.conversation.id !== this.conversationId || !sameScopeJson(context.scope, this.scope)) {
      throw new Error('The selected conversation changed.');
    }
    const event = createConversationEvent(context.scope, context.conversation, message);
    checkIncomingMessage(context, message);
    return this.enqueueInput(async () => {
      if (this.knownMessageIds.has(message.id)) {
        const shown = this.store.snapshot().messages.find((candidate) => candidate.id === message.id);
        if (
          shown &&
          (shown.body !== message.body ||
            shown.senderId !== message.senderId ||
            shown.conversationId !== message.conversationId)
        ) {
          throw new Error('A duplicate message ID contained conflicting data.');
        }
        return false;
      }
      this.setError(undefined);
      try {
        await this.saveMessage(message);
      } catch (error) {
        this.setError(`Message was not received: ${errorSentence(error)}`);
        return false;
      }
      this.store.show(message);
      if (!(await this.startTasks(context, message))) return true;
      void this.reply({ context: { ...context, conversation: event.conversation }, message });
      return true;
    });
  }

  /** A Brivet-to-Brivet direct message arriving in this conversation. */
  deliverAgentMessage(context: ConversationContext, senderId: string, body: string, remaining: number): Promise<void> {
    checkAgentDelivery(context, this.scope, this.conversationId, senderId, body, remaining);
    return this.enqueueInput(async () => {
      const cause = context.eventCause;
      const message: LocalChatMessage = {
        id: crypto.randomUUID(),
        conversationId: this.conversationId,
        senderId,
        body: body.trim(),
        createdAt: new Date().toISOString(),
        status: 'sent',
        role: 'user',
        turnId: cause?.chainId ?? crypto.randomUUID(),
        eventDepth: agentMessageDepth(context, remaining),
        ...(cause ? { replyToMessageId: cause.parentMessageId } : {}),
      };
      await this.saveMessage(message);
      this.store.show(message);
      void this.reply({ context: { ...context, agentDelivery: { senderId, remaining } }, message });
    });
  }

  /** Answers again for a failed or interrupted reply, or posts a failed setup proposal again. */
  async retry(context: ConversationContext, messageId: string): Promise<void> {
    if (this.busy) return;
    validateContext(context, this.scope, this.conversationId);
    const proposal = this.store.snapshot().messages.find((message) => message.id === messageId);
    const draft = proposal && retryableSetupDraft(proposal);
    if (draft) {
      await this.startBrivetSetup(context, draft);
      return;
    }
    await this.load();
    if (this.busy) return;
    const target = retryTarget(context, this.store.snapshot().messages, messageId);
    if (!target) return;
    if ('missing' in target) {
      this.setError('The original event message is unavailable.');
      return;
    }
    this.setError(undefined);
    void this.reply({
      context,
      message: target.answered,
      onlyBrivetId: target.brivetId,
      attemptKey: crypto.randomUUID(),
    });
  }

  /** Runs an importer alone, then reads the journal again. */
  async importHistory(importer: () => Promise<void>): Promise<void> {
    if (this.busy || this.store.snapshot().loading) return;
    this.setExclusive(true);
    this.store.update({ loading: true, error: undefined });
    try {
      await importer();
      const journal = await this.dependencies.load(this.scope, this.conversationId);
      for (const message of journal) this.knownMessageIds.add(message.id);
      this.loaded = true;
      this.store.update({ messages: journal.filter((message) => message.deleted !== true) });
    } catch (error) {
      this.setError(errorSentence(error));
      throw error;
    } finally {
      this.exclusive = false;
      this.store.update({ loading: false, busy: this.busy });
    }
  }

  /** Posts the owner's opening message and the Chief of Staff's proposed setup. */
  async startBrivetSetup(context: ConversationContext, draft: Record<string, unknown>): Promise<boolean> {
    if (this.exclusive) return false;
    validateContext(context, this.scope, this.conversationId);
    const chief = checkSetupThread(context);
    const earlier = this.pendingSends.get(SETUP_SEND_KEY);
    if (earlier?.result) return earlier.result;
    if (earlier?.proposal && earlier.proposal.senderId !== chief.id) {
      this.setError('The Chief of Staff changed. Start a new setup thread.');
      return false;
    }
    const { intro, proposal } = earlier?.proposal
      ? { intro: earlier.message, proposal: earlier.proposal }
      : setupMessages(context, chief, draft);
    const pending: PendingSend = { message: intro, proposal };
    return this.startSend(SETUP_SEND_KEY, pending, [intro, proposal], () =>
      postSetupMessages(this.setupPort, context, intro, proposal),
    );
  }

  /** After a Brivet was created from this thread, the Chief of Staff offers it an avatar. */
  async recordBrivetSetupCreated(
    context: ConversationContext,
    brivet: BrivetConfiguration,
    modelSetup?: ModelSetupResult,
  ): Promise<void> {
    validateContext(context, this.scope, this.conversationId);
    const chief = checkSetupThread(context);
    const created = context.brivets.find((candidate) => candidate.id === brivet.id);
    if (!created || created.handle !== brivet.handle || created.displayName !== brivet.displayName) {
      throw new Error('The created Brivet is missing from the saved workspace result.');
    }
    const receiptId = await setupCreatedReceiptId(this.conversationId, brivet.id);
    await this.enqueueInput(() =>
      postSetupCreatedReceipt(this.setupPort, { context, chief, brivet: created, receiptId, modelSetup }),
    );
  }

  private get setupPort(): SetupPort {
    return {
      readJournal: () => this.dependencies.load(this.scope, this.conversationId),
      save: (message) => this.saveMessage(message),
      show: (message) => this.store.show(message),
      setError: (sentence) => this.setError(sentence),
    };
  }

  /** Lets the failed Brivet's managers (or the Brivet) explain a failure that happened outside a turn. */
  async reportRuntimeFailure(context: ConversationContext, brivetId: string, error: unknown): Promise<void> {
    validateContext(context, this.scope, this.conversationId);
    await this.load();
    if (this.busy) throw new Error('The recovery conversation is busy.');
    const brivet = context.brivets.find((candidate) => candidate.id === brivetId);
    if (!brivet) throw new Error('The affected Brivet is missing.');
    const controller = new AbortController();
    this.recovery = controller;
    this.setExclusive(true);
    try {
      const host = {
        dependencies: this.dependencies,
        save: (message: LocalChatMessage) => this.saveMessage(message),
        show: (message: LocalChatMessage) => this.store.show(message),
      };
      await recoverRuntime(
        host,
        context,
        brivet,
        runtimeFailureMessage(this.conversationId, brivetId, error),
        error,
        controller.signal,
      );
    } finally {
      this.recovery = undefined;
      this.setExclusive(false);
    }
  }

  /** Deletes messages the owner chose, alone: nothing else runs meanwhile. Resolves with the deleted ids. */
  async deleteMessages(
    context: ConversationContext,
    messageIds: readonly string[],
    requestId: string,
    _origin: 'ui' | 'cli' = 'ui',
  ): Promise<string[]> {
    validateContext(context, this.scope, this.conversationId);
    await this.load();
    if (this.busy) throw new Error('Wait for the conversation to finish processing before deleting messages.');
    this.setExclusive(true);
    try {
      return await applyOwnerDeletion(
        {
          scope: this.scope,
          dependencies: this.dependencies,
          readJournal: () => this.readJournalAfresh(),
          removeFromView: (ids) => {
            for (const id of ids) this.store.remove(id);
          },
          setError: (sentence) => this.setError(sentence),
        },
        context,
        messageIds,
        requestId,
      );
    } finally {
      this.setExclusive(false);
    }
  }

  private async readJournalAfresh(): Promise<LocalChatMessage[]> {
    const journal = await this.dependencies.load(this.scope, this.conversationId);
    for (const message of journal) this.knownMessageIds.add(message.id);
    return journal;
  }

  /** The owner answers the deletion approval card with this id. */
  resolveDeletionApproval(id: string, approved: boolean): void {
    this.moderation.resolveDeletionApproval(id, approved);
  }

  /** Turns Zeus mode on for the Brivet of the approval card, which approves it. */
  enableZeusAndApproveDeletion(context: ConversationContext, id: string): Promise<boolean> {
    validateContext(context, this.scope, this.conversationId);
    return this.moderation.enableZeusAndApproveDeletion(context, id);
  }

  /** The owner answers a Brivet's request for Zeus mode. */
  resolveZeusRequest(context: ConversationContext, messageId: string, approve: boolean): Promise<void> {
    validateContext(context, this.scope, this.conversationId);
    return this.moderation.resolveZeusRequest(context, messageId, approve);
  }

  /** Deletes one message; a failure is shown as the session's error. */
  async deleteMessage(context: ConversationContext, messageId: string): Promise<void> {
    this.setError(undefined);
    try {
      await this.deleteMessages(context, [messageId], `ui:${crypto.randomUUID()}`);
    } catch (error) {
      this.setError(`Message could not be deleted: ${errorSentence(error)}`);
    }
  }

  /** Re-attaches this conversation's saved tasks after the app started. */
  restoreTasks(context: ConversationContext): Promise<void> {
    validateContext(context, this.scope, this.conversationId);
    return this.tasks.restoreTasks(context);
  }

  stopTask(taskId?: string): Promise<void> {
    return this.tasks.stopTask(taskId);
  }

  resumeTask(context: ConversationContext, taskId: string): Promise<void> {
    validateContext(context, this.scope, this.conversationId);
    return this.tasks.resumeTask(context, taskId);
  }

  /** Makes the saved answer to the latest owner request a task and checks it. */
  reviewTask(context: ConversationContext, messageId: string): Promise<void> {
    validateContext(context, this.scope, this.conversationId);
    return this.tasks.reviewTask(context, messageId);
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
    if (this.loaded) void this.following.pollRemoteRuns();
  }

  dismissBlockedTask(context: ConversationContext, taskId: string, attentionId: string): Promise<void> {
    validateContext(context, this.scope, this.conversationId);
    return this.tasks.dismissBlockedTask(context, taskId, attentionId);
  }

  retryTaskNotification(context: ConversationContext, taskId: string): Promise<void> {
    validateContext(context, this.scope, this.conversationId);
    return this.tasks.retryTaskNotification(context, taskId);
  }

  /** Stops the conversation's tasks, every reply batch, and a recovery it runs. */
  stop(): void {
    void this.tasks.stopTask();
    for (const controller of this.batches) controller.abort();
    this.recovery?.abort();
  }

  /** The page is going away: batches end, but coding runs on SSH hosts are left running. */
  shutdown(): void {
    this.shuttingDown = true;
    this.discussions.close();
    this.following.shutdown();
    for (const controller of this.batches) controller.abort(REMOTE_RUN_DETACHED);
    this.recovery?.abort(REMOTE_RUN_DETACHED);
  }

  clearModelSetupRequest(messageId: string): void {
    if (this.store.snapshot().modelSetupRequest?.messageId === messageId)
      this.store.update({ modelSetupRequest: undefined });
  }

  reportDeliveryError(error: unknown): void {
    this.setError(`Agent DM delivery failed: ${errorSentence(error)}`);
  }
}
