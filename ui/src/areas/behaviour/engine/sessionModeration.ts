// A session's moderation: Brivet deletions one at a time, the owner's
// approval card, and Zeus mode turned on from that card or from a Brivet's
// request.
import type { ChatScope, LocalChatMessage } from '../../data/journal/records';
import { isHierarchicalManager } from '../../data/workspace/rules';
import { applyBrivetDeletion, type BrivetDeletionRequest, type BrivetDeletionResult } from './brivetDeletion';
import { DeletionApprovals } from './deletionApproval';
import type { SessionDependencies } from './dependencies';
import { errorSentence } from '../../../kit/errorSentence';
import type {
  DeletionApprovalCard,
  ConversationContext,
  SessionState,
  ZeusRequest,
} from '../../data/conversations/types';

export const MANAGER_ONLY_ZEUS = 'Only a hierarchical manager can enable Zeus mode.';

export interface ModerationHost {
  scope: ChatScope;
  dependencies: SessionDependencies;
  readJournal(): Promise<LocalChatMessage[]>;
  removeFromView(ids: readonly string[]): void;
  setError(sentence: string): void;
  state(): SessionState;
  patchState(patch: Partial<SessionState>): void;
}

export class SessionModeration {
  private queue: Promise<unknown> = Promise.resolve();
  private readonly approvals: DeletionApprovals;

  constructor(private readonly host: ModerationHost) {
    this.approvals = new DeletionApprovals((card) => host.patchState({ deletionApproval: card }));
  }

  /** Runs deletions of this session one after another. */
  private serialized<T>(work: () => Promise<T>): Promise<T> {
    const result = this.queue.then(work, work);
    this.queue = result.catch(() => undefined);
    return result;
  }

  /** A Brivet's deletion; with approved ids it is the run the owner approved. */
  deleteForBrivet(request: BrivetDeletionRequest): Promise<BrivetDeletionResult> {
    const { host } = this;
    return this.serialized(async () => {
      try {
        return await applyBrivetDeletion(
          {
            scope: host.scope,
            dependencies: host.dependencies,
            readJournal: () => host.readJournal(),
            removeFromView: (ids) => host.removeFromView(ids),
            setError: (sentence) => host.setError(sentence),
            approvalAwaited: () => this.approvals.awaiting,
            requestApproval: (actorId, count, all, signal) => this.approvals.request(actorId, count, all, signal),
          },
          request,
        );
      } finally {
        if (request.approvedIds) this.approvals.settle();
      }
    });
  }

  resolveDeletionApproval(id: string, approved: boolean): void {
    this.approvals.resolve(id, approved);
  }

  /** Turns Zeus mode on for the Brivet of the card and approves it; false when it did not happen. */
  async enableZeusAndApproveDeletion(context: ConversationContext, id: string): Promise<boolean> {
    const card: DeletionApprovalCard | undefined = this.approvals.current;
    const signal = this.approvals.signalOf(id);
    if (!card || !signal || !this.approvals.beginEnablingZeus(id)) return false;
    try {
      const { setZeusMode } = this.host.dependencies;
      if (!setZeusMode || !isHierarchicalManager(context.orgChart, context.scope.userId, card.actorId)) {
        throw new Error(MANAGER_ONLY_ZEUS);
      }
      await setZeusMode(context.scope, card.actorId, true, signal);
    } catch (error) {
      this.approvals.failEnablingZeus(id, errorSentence(error));
      return false;
    }
    return this.approvals.approveAfterZeus(id);
  }

  /** The owner's answer to a Brivet's request for Zeus mode. */
  async resolveZeusRequest(context: ConversationContext, messageId: string, approve: boolean): Promise<void> {
    const { host } = this;
    const request = host.state().zeusRequests[messageId];
    const inView = host.state().messages.some((message) => message.id === messageId);
    if (request?.status !== 'pending' || !inView) return;
    if (!approve) {
      this.setZeusRequest(messageId, { ...request, status: 'declined' });
      return;
    }
    const { setZeusMode } = host.dependencies;
    if (!setZeusMode || !isHierarchicalManager(context.orgChart, context.scope.userId, request.brivetId)) {
      throw new Error(MANAGER_ONLY_ZEUS);
    }
    this.setZeusRequest(messageId, { ...request, status: 'saving' });
    try {
      await setZeusMode(context.scope, request.brivetId, true);
    } catch (error) {
      this.setZeusRequest(messageId, { ...request, status: 'pending' });
      throw error;
    }
    this.setZeusRequest(messageId, { ...request, status: 'enabled' });
  }

  private setZeusRequest(messageId: string, request: ZeusRequest): void {
    this.host.patchState({ zeusRequests: { ...this.host.state().zeusRequests, [messageId]: request } });
  }
}
