// Reporting errors that happen outside any conversation (an uncaught error of
// the page, a failed workspace command-line run) to the Chief of Staff, in the
// owner's direct conversation with them. Reports run one at a time, each for
// the workspace scope it was captured in.
import type { ConversationContext } from '../../areas/data/conversations/types';
import type { ChatScope } from '../../areas/data/journal/records';
import type { RuntimeEventRecord } from '../../native/records/runtimeEvent';
import { findChiefOfStaff } from '../../areas/data/workspace/rules';
import { chatScope, sameScope } from '../../areas/data/workspace/scope';
import { conversationContext } from '../../areas/data/conversations/conversationContext';
import type { Conversation, DerivedWorkspaceSnapshot } from '../../areas/data/workspace/types';

/** The session of the chief's conversation, as far as a report uses it. */
export interface RecoverySession {
  snapshot: () => { busy: boolean };
  /** Lets the chief take a recovery turn about the error; absent while sessions cannot recover. */
  reportRuntimeFailure?: (context: ConversationContext, brivetId: string, error: unknown) => Promise<unknown>;
}

export interface RuntimeErrorPorts {
  freshSnapshot: () => Promise<DerivedWorkspaceSnapshot>;
  openDirectMessage: (participantId: string, snapshot: DerivedWorkspaceSnapshot) => Promise<Conversation>;
  session: (scope: ChatScope, conversationId: string) => Promise<RecoverySession>;
  appendRuntimeEvent: (scope: ChatScope, event: RuntimeEventRecord) => Promise<void>;
  /** The error's category and summary sentence; without it the event carries neither. */
  classify?(error: unknown): { category: string; summary: string };
  /** Told the name (never the message) of an error that could not be reported. */
  reportFailed: (errorName: string) => void;
}

function errorName(error: unknown): string {
  return typeof error === 'object' && error !== null && typeof (error as { name?: unknown }).name === 'string'
    ? (error as { name: string }).name
    : typeof error;
}

export class RuntimeErrorReporter {
  private queue: Promise<void> = Promise.resolve();
  private stopped = false;

  constructor(private readonly ports: RuntimeErrorPorts) {}

  /** Queues a report for the scope the error was captured in; returns when this report is done. */
  capture(scope: ChatScope, error: unknown): Promise<void> {
    const report = this.queue.then(() => this.report(scope, error));
    this.queue = report;
    return report;
  }

  /** The shell went away: queued reports stop at their next step. */
  stop(): void {
    this.stopped = true;
  }

  private async report(scope: ChatScope, error: unknown): Promise<void> {
    try {
      await this.deliver(scope, error);
    } catch (failure) {
      this.ports.reportFailed(errorName(failure));
    }
  }

  private async deliver(scope: ChatScope, error: unknown): Promise<void> {
    const { ports } = this;
    if (this.stopped) return;
    const snapshot = await ports.freshSnapshot();
    const chief = findChiefOfStaff(snapshot);
    if (this.stopped || !sameScope(chatScope(snapshot), scope) || !chief) return;
    const conversation = await ports.openDirectMessage(chief.id, snapshot);
    if (this.stopped) return;
    const session = await ports.session(scope, conversation.id);
    if (this.stopped) return;
    if (!session.snapshot().busy && session.reportRuntimeFailure) {
      await session.reportRuntimeFailure(conversationContext(snapshot, conversation), chief.id, error);
      return;
    }
    // The chief is answering in that conversation already: keep the error on record instead.
    const classified = ports.classify?.(error);
    await ports.appendRuntimeEvent(scope, {
      version: 1,
      id: crypto.randomUUID(),
      occurredAt: new Date().toISOString(),
      type: 'runtime.error',
      brivetId: chief.id,
      conversationId: conversation.id,
      messageId: crypto.randomUUID(),
      chainId: crypto.randomUUID(),
      stage: 'workspace',
      ...(classified ? { category: classified.category, summary: classified.summary } : {}),
      recipients: [chief.id],
    });
  }
}
