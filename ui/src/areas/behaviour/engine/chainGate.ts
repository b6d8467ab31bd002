// The limits on automatic message chains: a Brivet acts once per chain,
// chains stop at depth 4, and at most 4 follow-up actions happen in one
// chain. Follow-up slots are reserved before a Brivet evaluates, so
// concurrent evaluations can never take a chain past the limit.
import type { LocalChatMessage } from '../../data/journal/records';
import { MAX_EVENT_DEPTH } from '../../data/conversations/events';
import type { ConversationEvent } from '../../data/conversations/types';

export const MAX_FOLLOW_UPS = 4;
const MAX_IDLE_CHAINS = 256;

export const OWN_MESSAGE = 'Own message.';
export const ALREADY_ACTED = 'Already acted in this message chain.';
export const CHAIN_LIMIT_REACHED = 'Automatic message chain limit reached.';

export interface ChainEntry {
  /** Brivets that acted in the chain. */
  readonly acted: Set<string>;
  /** Follow-up actions taken. */
  followUps: number;
  /** Follow-up slots held by running evaluations. */
  readonly reservations: Set<symbol>;
  /** Reply batches running on the chain. */
  batches: number;
  readonly waiters: Set<() => void>;
}

/** Who has acted in each chain of one session. */
export class ChainTable {
  private readonly entries = new Map<string, ChainEntry>();

  /** The chain's entry; a new one starts from the replies already in the conversation. */
  take(chainId: string, messages: readonly LocalChatMessage[]): ChainEntry {
    const existing = this.entries.get(chainId);
    if (existing) return existing;
    const replies = messages.filter(
      (message) => message.role === 'assistant' && message.status === 'complete' && message.turnId === chainId,
    );
    const entry: ChainEntry = {
      acted: new Set(replies.map((reply) => reply.senderId)),
      followUps: replies.filter((reply) => (reply.eventDepth ?? 1) > 1).length,
      reservations: new Set(),
      batches: 0,
      waiters: new Set(),
    };
    this.entries.set(chainId, entry);
    return entry;
  }

  /** Forgets the oldest idle chains beyond the table's size. */
  prune(): void {
    for (const [chainId, entry] of this.entries) {
      if (this.entries.size <= MAX_IDLE_CHAINS) return;
      if (entry.batches === 0) this.entries.delete(chainId);
    }
  }
}

export interface GateQuestion {
  entry: ChainEntry;
  event: ConversationEvent;
  brivetId: string;
  inDiscussion: boolean;
  /** The Brivet whose task is under review in this batch, if any. */
  reviewedBrivetId?: string;
  /** The Brivet the owner asked to answer again (a retry), if any. */
  retriedBrivetId?: string;
}

/** Why the Brivet must stay silent on this event, or nothing when it may evaluate it. */
export function chainGate({
  entry,
  event,
  brivetId,
  inDiscussion,
  reviewedBrivetId,
  retriedBrivetId,
}: GateQuestion): string | undefined {
  if (event.message.senderId === brivetId) return OWN_MESSAGE;
  if (inDiscussion) return undefined;
  // A retry answers the event again on the owner's word: what the failed or
  // stopped reply already did (a coding tool it started counts as acting)
  // must not silence the answer the owner asked for.
  const again = (reviewedBrivetId === brivetId && event.depth === 0) || retriedBrivetId === brivetId;
  if (entry.acted.has(brivetId) && !again) return ALREADY_ACTED;
  if (event.depth >= MAX_EVENT_DEPTH || (event.depth > 0 && entry.followUps >= MAX_FOLLOW_UPS))
    return CHAIN_LIMIT_REACHED;
  return undefined;
}

function wakeWaiters(entry: ChainEntry): void {
  const waiters = [...entry.waiters];
  entry.waiters.clear();
  for (const wake of waiters) wake();
}

function nextChange(entry: ChainEntry, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    const wake = () => {
      signal.removeEventListener('abort', wake);
      entry.waiters.delete(wake);
      resolve();
    };
    entry.waiters.add(wake);
    signal.addEventListener('abort', wake, { once: true });
  });
}

export type FollowUpSlot =
  { kind: 'held'; slot: symbol } | { kind: 'silent'; reason: string } | { kind: 'interrupted' };

/** Waits for a free follow-up slot of the chain and holds it. */
export async function holdFollowUpSlot(
  entry: ChainEntry,
  signal: AbortSignal,
  gate: () => string | undefined,
): Promise<FollowUpSlot> {
  while (!signal.aborted && gate() === undefined && entry.followUps + entry.reservations.size >= MAX_FOLLOW_UPS) {
    await nextChange(entry, signal);
  }
  if (signal.aborted) return { kind: 'interrupted' };
  const reason = gate();
  if (reason !== undefined) return { kind: 'silent', reason };
  const slot = Symbol('follow-up');
  entry.reservations.add(slot);
  return { kind: 'held', slot };
}

export function releaseFollowUpSlot(entry: ChainEntry, slot: symbol | undefined): void {
  if (slot === undefined || !entry.reservations.delete(slot)) return;
  wakeWaiters(entry);
}

/**
 * The callback a turn calls when its Brivet acts: the Brivet joins the chain's
 * actors, and a follow-up takes its reserved slot for good.
 */
export function actedInChain(entry: ChainEntry, brivetId: string, depth: number, slot: symbol | undefined): () => void {
  let recorded = false;
  return () => {
    if (recorded) return;
    recorded = true;
    if (entry.acted.has(brivetId)) return;
    entry.acted.add(brivetId);
    if (depth > 0) {
      entry.followUps += 1;
      releaseFollowUpSlot(entry, slot);
    }
  };
}
