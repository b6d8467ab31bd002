// A reply batch: one message published as an event to the member Brivets,
// each delivery waiting in its Brivet's lane, passing the chain gate and
// running a reply turn; replies published during the batch join it.
import type { RemoteRunView } from '../remote/remoteRuns';
import type { ChatScope, LocalChatMessage } from '../../data/journal/records';
import type { BrivetDeletionRequest, BrivetDeletionResult } from './brivetDeletion';
import {
  actedInChain,
  chainGate,
  holdFollowUpSlot,
  releaseFollowUpSlot,
  type ChainEntry,
  type ChainTable,
} from './chainGate';
import type { SessionDependencies } from './dependencies';
import { errorSentence } from '../../../kit/errorSentence';
import { raceSignal } from '../../../kit/stopping';
import { discussionSilence } from './discussionRules';
import type { SessionDiscussions } from './discussions';
import { createConversationEvent, messageChainId } from '../../data/conversations/events';
import type { LaneScheduler } from './lanes';
import type { ReceiptBook } from './receiptBook';
import { REPLIES_UNAVAILABLE, type TurnSession } from './replyTurn';
import { runsAsTask } from './tasks/taskLoop';
import type { ReplyRequest } from './replyRequest';
import type { SessionTasks } from './tasks/taskSession';
import type { ConversationContext, Delivery, ReceiptPatch, SessionState } from '../../data/conversations/types';

export const PROCESSING_STOPPED = 'Processing stopped.';
export const BRIVET_UNAVAILABLE = 'This Brivet is no longer available in the current workspace.';

/** What a batch needs of its session. */
export interface BatchHost {
  readonly scope: ChatScope;
  readonly dependencies: SessionDependencies;
  readonly lanes: LaneScheduler;
  readonly book: ReceiptBook;
  readonly chains: ChainTable;
  isShuttingDown(): boolean;
  messages(): LocalChatMessage[];
  state(): SessionState;
  registerBatch(controller: AbortController): void;
  unregisterBatch(controller: AbortController): void;
  show(message: LocalChatMessage): void;
  remove(messageId: string): void;
  save(message: LocalChatMessage): Promise<void>;
  setError(sentence: string | undefined): void;
  patchState(patch: Partial<SessionState>): void;
  /** The session's tasks: an addressed owner request in a direct message runs as one. */
  readonly tasks?: SessionTasks;
  deleteForBrivet(request: BrivetDeletionRequest): Promise<BrivetDeletionResult>;
  /** Follows a remote run started by a turn of this session. */
  remoteRunStarted?(run: RemoteRunView, context?: ConversationContext): () => void;
  readonly discussions: SessionDiscussions;
  /** Opens a discussion flagged by a Brivet; false when none could start. */
  startDiscussion(
    context: ConversationContext,
    message: LocalChatMessage,
    flaggedBy: string,
    severity: number,
  ): boolean;
}

export type { ReplyRequest };

/** Sends or saves of the person that have not reached the journal yet are not history. */
function visibleHistory(messages: readonly LocalChatMessage[]): LocalChatMessage[] {
  return messages.filter((message) => !(message.role === 'user' && message.status === 'working'));
}

class ReplyBatch {
  private readonly controller = new AbortController();
  private readonly running = new Set<Promise<void>>();
  private readonly entry: ChainEntry;

  constructor(
    private readonly host: BatchHost,
    private readonly request: ReplyRequest,
  ) {
    const chainId = request.discussion ? request.discussion.chainId : messageChainId(request.message);
    this.entry = host.chains.take(chainId, host.messages());
  }

  private get signal(): AbortSignal {
    return this.controller.signal;
  }

  async run(): Promise<void> {
    const { host, request, entry } = this;
    const { discussion } = request;
    this.signal.addEventListener('abort', () => host.lanes.cancelPending(this.signal), { once: true });
    if (discussion) {
      host.discussions.batchStarted(discussion);
      discussion.signal.addEventListener('abort', () => this.controller.abort(), { once: true });
    }
    host.registerBatch(this.controller);
    entry.batches += 1;
    try {
      if (request.context.brivets.some((brivet) => brivet.id === request.message.senderId)) {
        entry.acted.add(request.message.senderId);
      }
      this.publish(request.context, request.message, request.onlyBrivetId, request.attemptKey);
      while (this.running.size > 0) await Promise.allSettled([...this.running]);
    } catch (error) {
      host.setError(errorSentence(error));
    } finally {
      host.unregisterBatch(this.controller);
      entry.batches -= 1;
      host.chains.prune();
      if (discussion) host.discussions.batchEnded(discussion);
    }
  }

  /** Publishes a message as an event; in a discussion only to the Brivets still taking part. */
  private publish(
    context: ConversationContext,
    message: LocalChatMessage,
    onlyBrivetId?: string,
    attemptKey?: string,
  ): void {
    const { discussion } = this.request;
    const event = createConversationEvent(this.host.scope, context.conversation, message, discussion?.descriptor);
    const brivets = discussion
      ? context.brivets.filter((brivet) => discussion.participantSignal(brivet.id)?.aborted !== true)
      : context.brivets;
    this.host.book.publish(event, brivets, onlyBrivetId, attemptKey);
    this.dispatchPending(context);
  }

  /** A discussion delivery also ends when its Brivet's participation is stopped. */
  private deliverySignal(delivery: Delivery): AbortSignal {
    const participant = this.request.discussion?.participantSignal(delivery.brivet.id);
    return participant ? AbortSignal.any([this.signal, participant]) : this.signal;
  }

  private dispatchPending(context: ConversationContext): void {
    for (const delivery of this.host.book.takePending()) this.dispatch(context, delivery);
  }

  private dispatch(context: ConversationContext, delivery: Delivery): void {
    const { host } = this;
    const signal = this.deliverySignal(delivery);
    if (signal !== this.signal)
      signal.addEventListener('abort', () => host.lanes.cancelPending(signal), { once: true });
    const finish = (patch: ReceiptPatch) => host.book.finish(delivery, patch);
    const settled = host.lanes
      .enqueue(delivery, signal, () => this.evaluate(context, delivery, signal))
      .then(
        (ran) => {
          // Cancelled while it waited in its lane: it never ran, in a discussion or not.
          if (!ran) finish({ status: 'interrupted', reason: PROCESSING_STOPPED });
        },
        (error: unknown) => {
          const sentence = errorSentence(error);
          if (signal.aborted) {
            finish({ status: 'interrupted', reason: sentence });
            return;
          }
          finish({ status: 'failed', reason: sentence });
          host.setError(sentence);
        },
      );
    this.running.add(settled);
    void settled.finally(() => this.running.delete(settled));
  }

  /** One delivery's run in its Brivet's lane. */
  private async evaluate(context: ConversationContext, queued: Delivery, signal: AbortSignal): Promise<void> {
    const { host, request, entry } = this;
    const { discussion } = request;
    const finish = (patch: ReceiptPatch) => host.book.finish(queued, patch);
    // A retry asks again about its own event only, not about the replies it brings.
    const retried = queued.event.message.id === request.message.id ? request.retriedBrivetId : undefined;
    const gate = () =>
      chainGate({
        entry,
        event: queued.event,
        brivetId: queued.brivet.id,
        inDiscussion: discussion !== undefined,
        reviewedBrivetId: request.reviewedBrivetId,
        retriedBrivetId: retried,
      });
    const closed = gate();
    if (closed !== undefined) {
      finish({ status: 'silent', reason: closed });
      // The owner pressed for this answer: a silence must say why.
      if (retried === queued.brivet.id) {
        host.setError(`${queued.brivet.displayName} cannot answer again: ${closed}`);
      }
      return;
    }

    const sent = Date.parse(queued.event.message.createdAt);
    const fresh = await raceSignal(host.dependencies.refresh(host.scope, sent), signal);
    const turnContext: ConversationContext = { ...context, ...fresh };
    const brivet = turnContext.brivets.find((candidate) => candidate.id === queued.brivet.id);
    if (!brivet) throw new Error(BRIVET_UNAVAILABLE);
    const delivery: Delivery = { ...queued, brivet };
    if (discussion) {
      const silence = discussionSilence({
        event: delivery.event,
        brivet,
        addressed: delivery.receipt.addressed,
        repliesLeft: host.discussions.repliesLeft(discussion),
        messages: host.messages(),
      });
      if (silence !== undefined) {
        finish({ status: 'silent', reason: silence });
        return;
      }
      host.discussions.join(discussion, brivet.id);
    }

    let slot: symbol | undefined;
    if (delivery.event.depth > 0 && !discussion) {
      const held = await holdFollowUpSlot(entry, signal, gate);
      if (held.kind === 'interrupted') {
        finish({ status: 'interrupted', reason: PROCESSING_STOPPED });
        return;
      }
      if (held.kind === 'silent') {
        finish({ status: 'silent', reason: held.reason });
        return;
      }
      slot = held.slot;
    }

    finish({ status: 'evaluating' });
    try {
      const turn = host.dependencies.replyTurn;
      if (!turn) {
        // Without a reply turn nothing answers: say so on the receipt instead of pretending.
        finish({ status: delivery.receipt.addressed ? 'blocked' : 'silent', reason: REPLIES_UNAVAILABLE });
        return;
      }
      const acted = actedInChain(entry, brivet.id, delivery.event.depth, slot);
      const runTurn = (context: ConversationContext) =>
        turn({
          context,
          delivery,
          signal,
          acted,
          session: this.turnSession(context, delivery),
          dependencies: host.dependencies,
        });
      if (!discussion && host.tasks && runsAsTask(host.tasks, turnContext, delivery)) {
        await host.tasks.runTaskLoop({
          context: turnContext,
          delivery,
          batch: this.controller,
          signal,
          ...(request.taskReviewId !== undefined ? { reviewId: request.taskReviewId } : {}),
          turn: runTurn,
        });
      } else {
        await runTurn(turnContext);
      }
    } finally {
      releaseFollowUpSlot(entry, slot);
    }
  }

  private turnSession(context: ConversationContext, delivery: Delivery): TurnSession {
    const { host } = this;
    const { discussion } = this.request;
    const { discussions } = host;
    return {
      visibleHistory: () => {
        const history = visibleHistory(host.messages());
        if (!discussion) return history;
        return history.filter(
          (message) => discussion.backgroundIds.has(message.id) || discussion.status.messageIds.includes(message.id),
        );
      },
      show: (message) => host.show(message),
      remove: (messageId) => host.remove(messageId),
      save: async (message) => {
        try {
          await host.save(message);
        } catch (error) {
          // A journal that cannot be written must not keep collecting replies.
          this.controller.abort();
          throw error;
        }
      },
      finish: (patch) => host.book.finish(delivery, patch),
      publishReply: (message) => {
        if (discussion) {
          discussions.addMessage(discussion, message, true);
          if (discussions.repliesLeft(discussion) <= 0) return;
        }
        this.publish(context, message);
      },
      ...(discussion
        ? {
            discussion: {
              repliesLeft: () => discussions.repliesLeft(discussion),
              take: () => discussions.takeReply(discussion),
              giveBack: () => discussions.giveBackReply(discussion),
            },
          }
        : {}),
      startDiscussion: (severity) =>
        host.startDiscussion(context, delivery.event.message, delivery.brivet.id, severity),
      setError: (sentence) => host.setError(sentence),
      patchState: (patch) => host.patchState(patch),
      get shuttingDown() {
        return host.isShuttingDown();
      },
      state: () => host.state(),
      deleteForBrivet: (request) => host.deleteForBrivet(request),
      ...(host.remoteRunStarted
        ? {
            remoteRunStarted: (run: RemoteRunView, runContext?: ConversationContext) =>
              host.remoteRunStarted!(run, runContext),
          }
        : {}),
      ...(host.tasks
        ? {
            blockTask: (taskContext: ConversationContext, taskId: string, blocker: string) =>
              host.tasks!.blockTask(taskContext, taskId, blocker),
          }
        : {}),
    };
  }
}

/** Runs a reply batch to the end: every delivery, and every follow-up it published, has settled. */
export function runReplyBatch(host: BatchHost, request: ReplyRequest): Promise<void> {
  // A discussion that ended before its batch began delivers nothing: no
  // receipts for Brivets that will never be asked.
  if (request.discussion?.signal.aborted) return Promise.resolve();
  return new ReplyBatch(host, request).run();
}
