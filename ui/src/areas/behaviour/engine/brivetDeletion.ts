// A Brivet deleting messages because the owner asked it to: only messages
// before that request, checked against a fresh journal and membership, and
// large or risky selections only after the owner approved them.
import type { LocalChatMessage } from '../../data/journal/records';
import { isInZeusMode } from './availability';
import { throwIfAborted } from '../../../kit/stopping';
import { canModerate } from './moderation';
import { writeDeletions, type DeletionHost } from './ownerDeletion';
import type { BrivetDeletionRequest, BrivetDeletionResult } from './dependencies';

/** From this many messages on, a Brivet outside Zeus mode asks the owner first. */
export const APPROVAL_THRESHOLD = 10;

export const REQUEST_UNAVAILABLE = 'The original request is no longer available.';
export const NO_PERMISSION = 'You do not have permission to moderate this conversation.';

export interface BrivetDeletionHost extends DeletionHost {
  /** Another approval is awaited (or its approved deletion has not run yet). */
  approvalAwaited(): boolean;
  requestApproval(actorId: string, count: number, all: boolean, signal?: AbortSignal): Promise<boolean>;
}

export type { BrivetDeletionRequest, BrivetDeletionResult };

function chosenIds(request: BrivetDeletionRequest, candidates: readonly LocalChatMessage[]): string[] {
  if (request.approvedIds) return [...request.approvedIds];
  const { selection } = request;
  if ('all' in selection) return candidates.map((message) => message.id);
  if ('count' in selection) {
    if (selection.count > candidates.length) {
      throw new Error(`Only ${candidates.length} earlier messages are available.`);
    }
    return candidates.slice(-selection.count).map((message) => message.id);
  }
  return [...selection.messageIds];
}

export async function applyBrivetDeletion(
  host: BrivetDeletionHost,
  request: BrivetDeletionRequest,
): Promise<BrivetDeletionResult> {
  const { context, actorId, requestId, source } = request;
  if (!host.dependencies.saveDeletions) throw new Error('Message moderation is unavailable.');
  const journal = await host.readJournal();
  const fresh = host.dependencies.refreshModeration
    ? await host.dependencies.refreshModeration(host.scope, context.conversation.id)
    : { workspace: context.workspace, conversation: context.conversation };
  const moderates = canModerate(fresh.workspace, fresh.conversation, actorId, false);
  if (!moderates || !fresh.conversation.participantIds.includes(context.scope.userId)) {
    throw new Error(NO_PERMISSION);
  }
  const byId = new Map(journal.map((message) => [message.id, message]));
  const asked = byId.get(source.message.id);
  if (!asked || asked.deleted === true || asked.senderId !== context.scope.userId) {
    throw new Error(REQUEST_UNAVAILABLE);
  }

  // The same request again (a retried turn) answers with what it deleted then.
  const replayed = journal.filter((message) => message.deletion?.requestId === requestId);
  if (replayed.length > 0) {
    const ids = replayed.map((message) => message.id);
    host.removeFromView(ids);
    return { ids };
  }
  if (!request.approvedIds && host.approvalAwaited()) return { ids: [], approval: Promise.resolve(false) };

  const sourceIndex = source.history.findIndex((message) => message.id === source.message.id);
  if (sourceIndex < 0) throw new Error(REQUEST_UNAVAILABLE);
  const candidates = source.history
    .slice(0, sourceIndex)
    .filter((message) => message.status !== 'working' && message.deleted !== true);
  const ids = chosenIds(request, candidates);
  const candidateIds = new Set(candidates.map((message) => message.id));
  if (!ids.every((id) => candidateIds.has(id)))
    throw new Error('Only messages before the current request can be deleted.');

  const selected = ids.map((id) => byId.get(id));
  const present: LocalChatMessage[] = [];
  for (const message of selected) {
    if (!message || message.status === 'working') throw new Error('A selected message changed before deletion.');
    if (message.deleted !== true) present.push(message);
  }
  if (present.length > 0 && present.length < selected.length) {
    throw new Error('Some selected messages were already deleted. Refresh the message list.');
  }
  if (request.signal) throwIfAborted(request.signal);

  const all = 'all' in request.selection;
  const risky = all || source.confirm || present.length >= APPROVAL_THRESHOLD;
  if (
    !request.approvedIds &&
    present.length > 0 &&
    risky &&
    !isInZeusMode({ ...context, workspace: fresh.workspace }, actorId)
  ) {
    return { ids, approval: host.requestApproval(actorId, present.length, all, request.signal) };
  }
  await writeDeletions(host, context, actorId, requestId, ids, present);
  return { ids };
}
