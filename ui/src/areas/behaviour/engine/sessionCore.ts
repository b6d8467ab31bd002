// A session's ground floor: its visible state, which messages the journal
// holds, and the one queue every input runs through. The session's other
// parts (sends, exclusive work, replies, tasks) work through it.
import type { ChatScope, LocalChatMessage } from '../../data/journal/records';
import type { SessionDependencies } from './dependencies';
import { errorSentence } from '../../../kit/errorSentence';
import { SessionStore } from './sessionStore';

/** What the core asks of the rest of the session while it reads the journal. */
export interface CoreHooks {
  /** Sends still running whose messages the journal may not hold yet. */
  unsavedSends(): readonly LocalChatMessage[];
  /** The journal was read: start following work that outlives a relaunch. */
  journalRead(): void;
}

export class SessionCore {
  readonly store = new SessionStore();
  private readonly knownMessageIds = new Set<string>();
  private readonly batches = new Set<AbortController>();
  private inputCount = 0;
  private inputTail: Promise<unknown> = Promise.resolve();
  private exclusive = false;
  private loaded = false;

  get isLoaded(): boolean {
    return this.loaded;
  }
  private inFlightLoad: Promise<void> | undefined;
  private shuttingDownFlag = false;

  constructor(
    readonly scope: ChatScope,
    readonly conversationId: string,
    readonly dependencies: SessionDependencies,
    private readonly hooks: CoreHooks,
  ) {}

  get busy(): boolean {
    return this.exclusive || this.inputCount > 0 || this.batches.size > 0;
  }

  get isExclusive(): boolean {
    return this.exclusive;
  }

  get shuttingDown(): boolean {
    return this.shuttingDownFlag;
  }

  /** The page is going away: nothing new is followed or started. */
  markShuttingDown(): void {
    this.shuttingDownFlag = true;
  }

  messages(): LocalChatMessage[] {
    return this.store.snapshot().messages;
  }

  findMessage(messageId: string): LocalChatMessage | undefined {
    return this.messages().find((candidate) => candidate.id === messageId);
  }

  isKnown(messageId: string): boolean {
    return this.knownMessageIds.has(messageId);
  }

  private refreshBusy(): void {
    if (this.store.snapshot().busy !== this.busy) this.store.update({ busy: this.busy });
  }

  setError(sentence: string | undefined): void {
    this.store.update({ error: sentence });
  }

  /**
   * Starts or ends work that runs alone. A patch given with the change goes
   * out in the same update as the busy flag.
   */
  setExclusive(exclusive: boolean, patch?: { loading: boolean }): void {
    this.exclusive = exclusive;
    if (patch) this.store.update({ ...patch, busy: this.busy });
    else this.refreshBusy();
  }

  registerBatch(controller: AbortController): void {
    this.batches.add(controller);
    this.refreshBusy();
  }

  unregisterBatch(controller: AbortController): void {
    this.batches.delete(controller);
    this.refreshBusy();
  }

  /** Stops every running reply batch. */
  abortBatches(reason?: unknown): void {
    for (const controller of this.batches) controller.abort(reason);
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
      const journal = await this.readJournalAfresh();
      this.loaded = true;
      const saved = new Set(journal.map((message) => message.id));
      const unsaved = this.hooks
        .unsavedSends()
        .filter((message) => !saved.has(message.id))
        .map((message): LocalChatMessage => ({ ...message, status: 'working' }));
      this.store.update({
        messages: [...journal.filter((message) => message.deleted !== true), ...unsaved],
        loading: false,
      });
      this.hooks.journalRead();
    } catch (error) {
      this.store.update({ loading: false, error: errorSentence(error) });
      throw error;
    }
  }

  /** Reads the journal and shows it as it stands (after work that changed it behind the session). */
  async showJournal(): Promise<void> {
    const journal = await this.readJournalAfresh();
    this.loaded = true;
    this.store.update({ messages: journal.filter((message) => message.deleted !== true) });
  }

  /** The journal as saved now, every message of it known from here on. */
  async readJournalAfresh(): Promise<LocalChatMessage[]> {
    const journal = await this.dependencies.load(this.scope, this.conversationId);
    for (const message of journal) this.knownMessageIds.add(message.id);
    return journal;
  }

  /** Runs inputs one after another, each after the journal is loaded and no exclusive work runs. */
  enqueue<T>(work: () => Promise<T>): Promise<T> {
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

  async save(message: LocalChatMessage): Promise<void> {
    await this.dependencies.save(this.scope, message);
    this.knownMessageIds.add(message.id);
  }

  show(message: LocalChatMessage): void {
    this.store.show(message);
  }

  remove(messageId: string): void {
    this.store.remove(messageId);
  }

  /** Shows messages not saved yet as working. */
  showUnsaved(messages: readonly LocalChatMessage[]): void {
    for (const message of messages) {
      if (!this.knownMessageIds.has(message.id)) this.store.show({ ...message, status: 'working' });
    }
  }
}
