// The session's one open discussion: its status, its reply budget, the
// Brivets taking part, and everything that closes it (the budget spent, the
// last batch ended, five minutes passed, the owner, or shutdown).
import type { LocalChatMessage } from '../../data/journal/records';
import {
  createConversationEvent,
  discussionChainId,
  isDiscussionMessage,
  messageChainId,
} from '../../data/conversations/events';
import { DISCUSSION_REPLY_STOPPED } from './discussionTexts';
import {
  DISCUSSION_LIFETIME_MS,
  backgroundIds,
  canEndDiscussion,
  canStopParticipant,
  initialParticipantIds,
  replyLimitFor,
  type DiscussionStatus,
} from './discussionRules';
import type { ConversationContext, DiscussionDescriptor } from '../../data/conversations/types';

/** An open discussion as a reply batch runs it. */
export interface OpenDiscussion {
  readonly status: DiscussionStatus;
  readonly descriptor: DiscussionDescriptor;
  readonly chainId: string;
  readonly signal: AbortSignal;
  readonly backgroundIds: ReadonlySet<string>;
  /** The signal of one Brivet's participation; aborted when it was stopped. */
  participantSignal(brivetId: string): AbortSignal | undefined;
}

interface Running extends OpenDiscussion {
  status: DiscussionStatus;
  controller: AbortController;
  participants: Map<string, AbortController>;
  remaining: number;
  posted: number;
  batches: number;
  timer: ReturnType<typeof setTimeout>;
}

export class SessionDiscussions {
  private open: Running | undefined;
  private readonly discussedTurns = new Set<string>();

  constructor(private readonly show: (status: DiscussionStatus | undefined) => void) {}

  get current(): OpenDiscussion | undefined {
    return this.open;
  }

  wasDiscussed(message: LocalChatMessage): boolean {
    return this.discussedTurns.has(messageChainId(message));
  }

  /** Opens a discussion of the message; undefined when one is open or its chain was discussed. */
  start(
    context: ConversationContext,
    message: LocalChatMessage,
    flaggedBy: string,
    severity: number,
    messages: readonly LocalChatMessage[],
  ): OpenDiscussion | undefined {
    if (this.open || this.wasDiscussed(message)) return undefined;
    const id = crypto.randomUUID();
    const descriptor: DiscussionDescriptor = { id, rootId: message.id, severity, flaggedBy };
    const event = createConversationEvent(context.scope, context.conversation, message, descriptor);
    const members = context.brivets.filter((brivet) => context.conversation.participantIds.includes(brivet.id));
    const controller = new AbortController();
    const status: DiscussionStatus = {
      id,
      rootId: message.id,
      flaggedBy,
      severity,
      authorId: message.senderId,
      participantIds: initialParticipantIds(event, members),
      messageIds: [message.id],
      replyLimit: replyLimitFor(severity),
    };
    const participants = new Map(members.map((brivet) => [brivet.id, new AbortController()]));
    const running: Running = {
      status,
      descriptor,
      chainId: discussionChainId(id),
      controller,
      signal: controller.signal,
      backgroundIds: new Set(backgroundIds(messages, message.id)),
      participants,
      participantSignal: (brivetId) => participants.get(brivetId)?.signal,
      remaining: status.replyLimit,
      posted: 0,
      batches: 0,
      timer: setTimeout(() => this.close(running), DISCUSSION_LIFETIME_MS),
    };
    this.discussedTurns.add(messageChainId(message));
    this.open = running;
    this.show(status);
    return running;
  }

  private isOpen(discussion: OpenDiscussion): discussion is Running {
    return this.open !== undefined && this.open === discussion;
  }

  /** Replies the discussion still allows; 0 once it closed. */
  repliesLeft(discussion: OpenDiscussion): number {
    return this.isOpen(discussion) ? discussion.remaining : 0;
  }

  /** Holds one reply of the budget before the reply is saved; false when none is left. */
  takeReply(discussion: OpenDiscussion): boolean {
    if (!this.isOpen(discussion) || discussion.remaining <= 0) return false;
    discussion.remaining -= 1;
    return true;
  }

  /** A reply whose save failed hands its share of the budget back. */
  giveBackReply(discussion: OpenDiscussion): void {
    if (this.isOpen(discussion)) discussion.remaining += 1;
  }

  /** A Brivet is answering inside the discussion. */
  join(discussion: OpenDiscussion, brivetId: string): void {
    if (!this.isOpen(discussion) || discussion.status.participantIds.includes(brivetId)) return;
    this.update(discussion, { participantIds: [...discussion.status.participantIds, brivetId] });
  }

  /** A message became part of the discussion; a posted reply counts against the limit. */
  addMessage(discussion: OpenDiscussion, message: LocalChatMessage, isReply: boolean): void {
    if (!this.isOpen(discussion)) return;
    if (!discussion.status.messageIds.includes(message.id)) {
      this.update(discussion, { messageIds: [...discussion.status.messageIds, message.id] });
    }
    if (!isReply) return;
    discussion.posted += 1;
    if (discussion.posted >= discussion.status.replyLimit) this.close(discussion);
  }

  batchStarted(discussion: OpenDiscussion): void {
    if (this.isOpen(discussion)) discussion.batches += 1;
  }

  batchEnded(discussion: OpenDiscussion): void {
    if (!this.isOpen(discussion)) return;
    discussion.batches -= 1;
    if (discussion.batches <= 0) this.close(discussion);
  }

  /** Stops one Brivet: its queued deliveries are cancelled, a running one ends interrupted. */
  stopParticipant(discussion: OpenDiscussion, brivetId: string): boolean {
    const controller = this.isOpen(discussion) ? discussion.participants.get(brivetId) : undefined;
    if (!controller || controller.signal.aborted) return false;
    controller.abort(new Error(DISCUSSION_REPLY_STOPPED));
    return true;
  }

  /** The owner may open a discussion of their own sent, non-blank channel message, once. */
  ownerMayStart(context: ConversationContext, message: LocalChatMessage): boolean {
    const { conversation, scope, brivets } = context;
    return (
      this.open === undefined &&
      conversation.kind === 'channel' &&
      message.senderId === scope.userId &&
      message.status === 'sent' &&
      message.body.trim() !== '' &&
      !isDiscussionMessage(message) &&
      !this.wasDiscussed(message) &&
      brivets.some((brivet) => conversation.participantIds.includes(brivet.id))
    );
  }

  /** The owner ends the discussion of this message, when allowed to. */
  endByOwner(context: ConversationContext, rootId: string): void {
    const discussion = this.open;
    if (discussion?.status.rootId !== rootId) return;
    if (canEndDiscussion(context.conversation, context.orgChart, context.scope.userId, discussion.status)) {
      this.close(discussion);
    }
  }

  /** The owner stops one Brivet's part in the discussion of this message, when allowed to. */
  stopByOwner(context: ConversationContext, rootId: string, brivetId: string): void {
    const discussion = this.open;
    if (discussion?.status.rootId !== rootId) return;
    if (canStopParticipant(context.conversation, context.orgChart, context.scope.userId, brivetId)) {
      this.stopParticipant(discussion, brivetId);
    }
  }

  /** Closes the open discussion, if any; its chain stays discussed. */
  close(discussion: OpenDiscussion | undefined = this.open): void {
    if (!discussion || !this.isOpen(discussion)) return;
    clearTimeout(discussion.timer);
    this.open = undefined;
    discussion.controller.abort(new Error(DISCUSSION_REPLY_STOPPED));
    this.show(undefined);
  }

  private update(discussion: Running, patch: Partial<DiscussionStatus>): void {
    discussion.status = { ...discussion.status, ...patch };
    this.show(discussion.status);
  }
}
