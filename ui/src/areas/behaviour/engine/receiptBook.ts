// The receipts of one session: one per event, Brivet and attempt, and the
// deliveries published but not yet handed to the Brivets' lanes.
import type { ChatScope } from '../../data/journal/records';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { isEventAddressed } from '../../data/conversations/addressing';
import { createConversationEvent } from '../../data/conversations/events';
import {
  FINAL_DELIVERY_STATUSES,
  type ConversationEvent,
  type Delivery,
  type DeliveryReceipt,
  type ReceiptPatch,
} from '../../data/conversations/types';

export const INITIAL_ATTEMPT = 'initial';
const SHOWN_RECEIPTS = 256;

export function receiptId(eventId: string, brivetId: string, attemptKey = INITIAL_ATTEMPT): string {
  return JSON.stringify([eventId, brivetId, attemptKey]);
}

export function isFinalStatus(receipt: Pick<DeliveryReceipt, 'status'>): boolean {
  return FINAL_DELIVERY_STATUSES.includes(receipt.status);
}

function sameScope(a: ChatScope, b: ChatScope): boolean {
  return a.apiOrigin === b.apiOrigin && a.workspaceId === b.workspaceId && a.userId === b.userId;
}

/** The event rebuilt from its own parts: anything forged or altered on the way does not survive. */
function checkedEvent(event: ConversationEvent): ConversationEvent {
  const rebuilt = createConversationEvent(event.scope, event.conversation, event.message, event.discussion);
  if (
    event.version !== 1 ||
    event.id !== rebuilt.id ||
    event.type !== rebuilt.type ||
    event.chainId !== rebuilt.chainId ||
    event.depth !== rebuilt.depth
  ) {
    throw new Error('Invalid Brivet event envelope.');
  }
  return rebuilt;
}

export class ReceiptBook {
  private readonly receipts = new Map<string, DeliveryReceipt>();
  private pending: Delivery[] = [];

  constructor(
    private readonly scope: ChatScope,
    private readonly onChange: () => void,
  ) {}

  /** Queues the event for every member Brivet not yet reached under this attempt; returns how many. */
  publish(
    event: ConversationEvent,
    brivets: readonly BrivetConfiguration[],
    onlyBrivetId?: string,
    attemptKey: string = INITIAL_ATTEMPT,
  ): number {
    if (!sameScope(event.scope, this.scope)) throw new Error('An event cannot cross workspace or user scopes.');
    const rebuilt = checkedEvent(event);
    let queued = 0;
    for (const brivet of brivets) {
      if (!rebuilt.conversation.participantIds.includes(brivet.id)) continue;
      if (onlyBrivetId !== undefined && brivet.id !== onlyBrivetId) continue;
      const id = receiptId(rebuilt.id, brivet.id, attemptKey);
      if (this.receipts.has(id)) continue;
      const receipt: DeliveryReceipt = {
        id,
        eventId: rebuilt.id,
        messageId: rebuilt.message.id,
        brivetId: brivet.id,
        type: rebuilt.type,
        addressed: isEventAddressed(rebuilt, brivet),
        status: 'queued',
        ...(rebuilt.discussion ? { discussionId: rebuilt.discussion.rootId } : {}),
      };
      this.receipts.set(id, receipt);
      this.pending.push({ event: rebuilt, brivet, receipt: { ...receipt } });
      queued += 1;
    }
    if (queued > 0) this.onChange();
    return queued;
  }

  takePending(): Delivery[] {
    const taken = this.pending;
    this.pending = [];
    return taken;
  }

  /** Records progress on a delivery. A receipt keeps the first final status it gets. */
  finish(delivery: Pick<Delivery, 'receipt'>, patch: ReceiptPatch): void {
    const current = this.receipts.get(delivery.receipt.id);
    if (!current || isFinalStatus(current)) return;
    this.receipts.set(current.id, { ...current, ...patch });
    this.onChange();
  }

  receipt(id: string): DeliveryReceipt | undefined {
    const receipt = this.receipts.get(id);
    return receipt ? { ...receipt } : undefined;
  }

  /** The latest receipts, plus every older one still waiting or running. */
  snapshot(): DeliveryReceipt[] {
    const all = [...this.receipts.values()];
    const firstShown = Math.max(0, all.length - SHOWN_RECEIPTS);
    return all
      .filter((receipt, index) => index >= firstShown || !isFinalStatus(receipt))
      .map((receipt) => ({ ...receipt }));
  }
}
