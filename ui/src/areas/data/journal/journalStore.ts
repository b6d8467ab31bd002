// Where conversation journals live. In the desktop app that is the native
// journal; the browser preview keeps JSON Lines text in local storage instead
// (previewJournal.ts). Both apply the same record rules.
import { invoke } from '../../../native';
import { UNFINISHED_REMOTE_RUN_STATUSES } from '../../../native/records/tasks';
import type { ChatJournalEvent, ChatScope, ConversationPreview } from './records';

export interface JournalStore {
  /** `key` names the conversation's entry where the store needs one (conversationKey). */
  append(scope: ChatScope, key: string, event: ChatJournalEvent): Promise<void>;
  /** Appends events of one conversation in order, with one write; events already stored are skipped. */
  appendBatch(scope: ChatScope, key: string, conversationId: string, events: ChatJournalEvent[]): Promise<void>;
  /** Stores a batch of deletions of one conversation: all of it or none. */
  appendDeletions(scope: ChatScope, key: string, conversationId: string, events: ChatJournalEvent[]): Promise<void>;
  /** The messages as the store answers them, before the caller checks them. */
  read(scope: ChatScope, key: string, conversationId: string): Promise<unknown>;
  previews(scope: ChatScope): Promise<Record<string, ConversationPreview>>;
  /**
   * The replies of the conversation whose coding tool still works on an SSH
   * host: their saved remote run has not ended. Such a reply outlives the
   * page that wrote it, and its run's end settles it later.
   */
  repliesWithUnfinishedRemoteRuns(scope: ChatScope, conversationId: string): Promise<Set<string>>;
}

export const desktopJournalStore: JournalStore = {
  async append(scope, _key, event) {
    await invoke('chat_history_append', { scope, event });
  },
  async appendBatch(scope, _key, _conversationId, events) {
    await invoke('chat_history_append_batch', { scope, events });
  },
  async appendDeletions(scope, _key, _conversationId, events) {
    await invoke('chat_history_delete_batch', { scope, events });
  },
  read: (scope, _key, conversationId) => invoke('chat_history_read', { scope, conversationId }),
  previews: (scope) => invoke('chat_history_previews', { scope }),
  async repliesWithUnfinishedRemoteRuns(scope, conversationId) {
    const runs = await invoke('remote_runs_list', { scope, conversationId });
    return new Set(
      runs.flatMap((run) =>
        UNFINISHED_REMOTE_RUN_STATUSES.includes(run.status) && typeof run.responseMessageId === 'string'
          ? [run.responseMessageId]
          : [],
      ),
    );
  },
};
