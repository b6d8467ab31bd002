// Messages entering a session: the owner's sends (each shown at once and
// kept until the journal holds it, so a repeated send joins the running
// one), the setup thread's opening pair and receipt, messages created
// elsewhere in the workspace, and Brivet-to-Brivet direct messages. Each is
// saved before any Brivet gets to answer it.
import type { LocalChatMessage } from '../../data/journal/records';
import type { BrivetConfiguration } from '../../data/workspace/types';
import {
  SETUP_SEND_KEY,
  checkSetupThread,
  postSetupCreatedReceipt,
  postSetupMessages,
  setupCreatedReceiptId,
  setupMessages,
  type ModelSetupResult,
  type SetupPort,
} from './brivetSetup';
import type { SessionDiscussions } from './discussions';
import { errorSentence } from '../../../kit/errorSentence';
import { createConversationEvent } from '../../data/conversations/events';
import { sameScopeJson } from '../../data/journal/records';
import type { ReplyRequest } from './replyRequest';
import { recordConversationSaveFailure } from './runtimeRecords';
import type { SessionCore } from './sessionCore';
import {
  MAX_MESSAGE_CHARACTERS,
  agentMessageDepth,
  checkAgentDelivery,
  checkIncomingMessage,
  validateContext,
} from './sessionChecks';
import type { SessionTasks } from './tasks/taskSession';
import { exceedsCharacters } from '../../../kit/text';
import type { ConversationContext } from '../../data/conversations/types';

interface PendingSend {
  message: LocalChatMessage;
  proposal?: LocalChatMessage;
  /** The running send, while its input has not settled. */
  result?: Promise<boolean>;
}

export interface SendsHost {
  readonly core: SessionCore;
  readonly discussions: SessionDiscussions;
  readonly tasks: SessionTasks;
  reply(request: ReplyRequest): Promise<void>;
}

export class SessionSends {
  private readonly pendingSends = new Map<string, PendingSend>();

  constructor(private readonly host: SendsHost) {}

  private get core(): SessionCore {
    return this.host.core;
  }

  /** The messages of sends still running, which the journal may not hold yet. */
  unsaved(): LocalChatMessage[] {
    return [...this.pendingSends.values()]
      .filter((send) => send.result !== undefined)
      .flatMap((send) => (send.proposal ? [send.message, send.proposal] : [send.message]));
  }

  /** Sends the owner's message: true once it is saved and the Brivets are answering. */
  async send(context: ConversationContext, body: string, replyToMessageId?: string): Promise<boolean> {
    const trimmed = body.trim();
    if (this.core.isExclusive || trimmed === '') return false;
    validateContext(context, this.core.scope, this.core.conversationId);
    if (exceedsCharacters(trimmed, MAX_MESSAGE_CHARACTERS)) {
      this.core.setError('Please send a shorter message (maximum 100,000 characters).');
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
      conversationId: this.core.conversationId,
      senderId: context.scope.userId,
      body,
      createdAt: new Date().toISOString(),
      status: 'sent',
      role: 'user',
      turnId: this.discussionChainOf(replyToMessageId) ?? crypto.randomUUID(),
      ...(replyToMessageId !== undefined ? { replyToMessageId } : {}),
    };
  }

  /** The chain of the open discussion holding this message, if any. */
  private discussionChainOf(messageId: string | undefined): string | undefined {
    const discussion = this.host.discussions.current;
    return messageId !== undefined && discussion?.status.messageIds.includes(messageId)
      ? discussion.chainId
      : undefined;
  }

  private startSend(
    key: string,
    pending: PendingSend,
    shown: readonly LocalChatMessage[],
    deliver: () => Promise<boolean>,
  ): Promise<boolean> {
    const { core } = this;
    this.pendingSends.set(key, pending);
    core.showUnsaved(shown);
    core.setError(undefined);
    const settle = (sent: boolean) => {
      if (sent) {
        this.pendingSends.delete(key);
        return;
      }
      pending.result = undefined;
      // What did not reach the journal leaves the screen, unless it is shown as a failed setup to retry.
      for (const message of pending.proposal ? [pending.message, pending.proposal] : [pending.message]) {
        const shown = core.findMessage(message.id);
        if (shown && shown.status !== 'failed' && !core.isKnown(message.id)) core.remove(message.id);
      }
    };
    const result = core.enqueue(deliver).then(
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
    const { core, host } = this;
    const discussion = host.discussions.current;
    if (message.replyToMessageId !== undefined && message.turnId !== discussion?.chainId) {
      // Replying to a message is posting inside its discussion, and that discussion is over.
      core.setError('This discussion has ended. Clear the reply target to post in the channel.');
      return false;
    }
    // The reply's turn reads the Brivets afresh once the message is saved. Read
    // beside the save, they are there when the turn asks: after it, the read
    // waited for the frame that draws the message, and so did the working row.
    void core.dependencies.refresh(core.scope).catch(() => undefined);
    try {
      await core.save(message);
    } catch (error) {
      core.remove(message.id);
      const traceId = await recordConversationSaveFailure(core.dependencies, context, message, error);
      const trace = traceId === undefined ? '' : ` (Trace: ${traceId})`;
      core.setError(`Message was not sent: ${errorSentence(error)}${trace}`);
      return false;
    }
    core.show(message);
    if (discussion && message.replyToMessageId !== undefined) {
      host.discussions.addMessage(discussion, message, false);
      void host.reply({ context, message, discussion });
      return true;
    }
    if (!(await this.startTasks(context, message))) return true;
    void host.reply({ context, message });
    return true;
  }

  /** Lets the task rules see a new owner message; false when its reply must not start. */
  private async startTasks(context: ConversationContext, message: LocalChatMessage): Promise<boolean> {
    try {
      await this.host.tasks.supersede(context, message);
      return true;
    } catch (error) {
      this.host.tasks.abortAll();
      this.core.setError(`Message saved, but the task could not start: ${errorSentence(error)}`);
      return false;
    }
  }

  /** Takes in an owner message created elsewhere in the workspace; false when it was already here. */
  async receiveMessage(context: ConversationContext, message: LocalChatMessage): Promise<boolean> {
    const { core } = this;
    if (context.conversation.id !== core.conversationId || !sameScopeJson(context.scope, core.scope)) {
      throw new Error('The selected conversation changed.');
    }
    const event = createConversationEvent(context.scope, context.conversation, message);
    checkIncomingMessage(context, message);
    return core.enqueue(async () => {
      if (core.isKnown(message.id)) {
        const shown = core.findMessage(message.id);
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
      core.setError(undefined);
      try {
        await core.save(message);
      } catch (error) {
        core.setError(`Message was not received: ${errorSentence(error)}`);
        return false;
      }
      core.show(message);
      if (!(await this.startTasks(context, message))) return true;
      void this.host.reply({ context: { ...context, conversation: event.conversation }, message });
      return true;
    });
  }

  /** A Brivet-to-Brivet direct message arriving in this conversation. */
  deliverAgentMessage(context: ConversationContext, senderId: string, body: string, remaining: number): Promise<void> {
    const { core } = this;
    checkAgentDelivery(context, core.scope, core.conversationId, senderId, body, remaining);
    return core.enqueue(async () => {
      const cause = context.eventCause;
      const message: LocalChatMessage = {
        id: crypto.randomUUID(),
        conversationId: core.conversationId,
        senderId,
        body: body.trim(),
        createdAt: new Date().toISOString(),
        status: 'sent',
        role: 'user',
        turnId: cause?.chainId ?? crypto.randomUUID(),
        eventDepth: agentMessageDepth(context, remaining),
        ...(cause ? { replyToMessageId: cause.parentMessageId } : {}),
      };
      await core.save(message);
      core.show(message);
      void this.host.reply({ context: { ...context, agentDelivery: { senderId, remaining } }, message });
    });
  }

  /** Posts the owner's opening message and the Chief of Staff's proposed setup. */
  async startBrivetSetup(context: ConversationContext, draft: Record<string, unknown>): Promise<boolean> {
    if (this.core.isExclusive) return false;
    validateContext(context, this.core.scope, this.core.conversationId);
    const chief = checkSetupThread(context);
    const earlier = this.pendingSends.get(SETUP_SEND_KEY);
    if (earlier?.result) return earlier.result;
    if (earlier?.proposal && earlier.proposal.senderId !== chief.id) {
      this.core.setError('The Chief of Staff changed. Start a new setup thread.');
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
    const { core } = this;
    validateContext(context, core.scope, core.conversationId);
    const chief = checkSetupThread(context);
    const created = context.brivets.find((candidate) => candidate.id === brivet.id);
    if (!created || created.handle !== brivet.handle || created.displayName !== brivet.displayName) {
      throw new Error('The created Brivet is missing from the saved workspace result.');
    }
    const receiptId = await setupCreatedReceiptId(core.conversationId, brivet.id);
    await core.enqueue(() =>
      postSetupCreatedReceipt(this.setupPort, { context, chief, brivet: created, receiptId, modelSetup }),
    );
  }

  private get setupPort(): SetupPort {
    const { core } = this;
    return {
      readJournal: () => core.dependencies.load(core.scope, core.conversationId),
      save: (message) => core.save(message),
      show: (message) => core.show(message),
      setError: (sentence) => core.setError(sentence),
    };
  }
}
