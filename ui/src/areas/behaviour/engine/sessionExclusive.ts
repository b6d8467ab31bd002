// Work a session runs alone, with no input or reply beside it: importing
// history, the owner's deletions, and the recovery conversation after a
// failure outside a turn. Each waits for the session to be idle or refuses.
import type { LocalChatMessage } from '../../data/journal/records';
import { errorSentence } from '../../../kit/errorSentence';
import { applyOwnerDeletion } from './ownerDeletion';
import { recoverRuntime, runtimeFailureMessage } from './runtimeRecovery';
import type { SessionCore } from './sessionCore';
import { validateContext } from './sessionChecks';
import type { ConversationContext } from '../../data/conversations/types';

export class SessionExclusiveWork {
  /** Stops the recovery that `reportRuntimeFailure` runs. */
  private recovery: AbortController | undefined;

  constructor(private readonly core: SessionCore) {}

  /** Stops a running recovery. */
  abortRecovery(reason?: unknown): void {
    this.recovery?.abort(reason);
  }

  /** Runs an importer alone, then reads the journal again. */
  async importHistory(importer: () => Promise<void>): Promise<void> {
    const { core } = this;
    if (core.busy || core.store.snapshot().loading) return;
    core.setExclusive(true);
    core.store.update({ loading: true, error: undefined });
    try {
      await importer();
      await core.showJournal();
    } catch (error) {
      core.setError(errorSentence(error));
      throw error;
    } finally {
      core.setExclusive(false, { loading: false });
    }
  }

  /** Lets the failed Brivet's managers (or the Brivet) explain a failure that happened outside a turn. */
  async reportRuntimeFailure(context: ConversationContext, brivetId: string, error: unknown): Promise<void> {
    const { core } = this;
    validateContext(context, core.scope, core.conversationId);
    await core.load();
    if (core.busy) throw new Error('The recovery conversation is busy.');
    const brivet = context.brivets.find((candidate) => candidate.id === brivetId);
    if (!brivet) throw new Error('The affected Brivet is missing.');
    const controller = new AbortController();
    this.recovery = controller;
    core.setExclusive(true);
    try {
      const host = {
        dependencies: core.dependencies,
        save: (message: LocalChatMessage) => core.save(message),
        show: (message: LocalChatMessage) => core.show(message),
      };
      await recoverRuntime(
        host,
        context,
        brivet,
        runtimeFailureMessage(core.conversationId, brivetId, error),
        error,
        controller.signal,
      );
    } finally {
      this.recovery = undefined;
      core.setExclusive(false);
    }
  }

  /** Deletes messages the owner chose, alone: nothing else runs meanwhile. Resolves with the deleted ids. */
  async deleteMessages(
    context: ConversationContext,
    messageIds: readonly string[],
    requestId: string,
  ): Promise<string[]> {
    const { core } = this;
    validateContext(context, core.scope, core.conversationId);
    await core.load();
    if (core.busy) throw new Error('Wait for the conversation to finish processing before deleting messages.');
    core.setExclusive(true);
    try {
      return await applyOwnerDeletion(
        {
          scope: core.scope,
          dependencies: core.dependencies,
          readJournal: () => core.readJournalAfresh(),
          removeFromView: (ids) => {
            for (const id of ids) core.remove(id);
          },
          setError: (sentence) => core.setError(sentence),
        },
        context,
        messageIds,
        requestId,
      );
    } finally {
      core.setExclusive(false);
    }
  }

  /** Deletes one message; a failure is shown as the session's error. */
  async deleteMessage(context: ConversationContext, messageId: string): Promise<void> {
    this.core.setError(undefined);
    try {
      await this.deleteMessages(context, [messageId], `ui:${crypto.randomUUID()}`);
    } catch (error) {
      this.core.setError(`Message could not be deleted: ${errorSentence(error)}`);
    }
  }
}
