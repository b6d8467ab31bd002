// The owner's approval of a Brivet's large or risky deletion: one card at a
// time, answered by the owner, or refused by its time-out or by a stop.
import type { DeletionApprovalCard } from '../../data/conversations/types';

export const APPROVAL_TIMEOUT_MS = 120_000;

interface PendingAnswer {
  card: DeletionApprovalCard;
  respond: (approved: boolean) => void;
  signal: AbortSignal;
}

export class DeletionApprovals {
  private pending: PendingAnswer | undefined;
  private card: DeletionApprovalCard | undefined;

  constructor(private readonly show: (card: DeletionApprovalCard | undefined) => void) {}

  /** An answer is awaited, or an approved deletion has not run yet. */
  get awaiting(): boolean {
    return this.pending !== undefined;
  }

  get current(): DeletionApprovalCard | undefined {
    return this.card;
  }

  /** Pending answers, for the card with this id, that the owner may still give. */
  signalOf(id: string): AbortSignal | undefined {
    return this.card?.id === id ? this.pending?.signal : undefined;
  }

  /** Shows a card and resolves with the owner's answer; no answer in time is a refusal. */
  request(actorId: string, count: number, all: boolean, signal?: AbortSignal): Promise<boolean> {
    // A timer of our own rather than AbortSignal.timeout, so the wait follows the page's clock.
    const timeout = new AbortController();
    const timer = setTimeout(() => timeout.abort(), APPROVAL_TIMEOUT_MS);
    const combined = signal ? AbortSignal.any([signal, timeout.signal]) : timeout.signal;
    const card: DeletionApprovalCard = { id: crypto.randomUUID(), actorId, count, all };
    return new Promise<boolean>((resolve) => {
      const respond = (approved: boolean) => {
        clearTimeout(timer);
        combined.removeEventListener('abort', refuse);
        if (this.card?.id === card.id) this.setCard(undefined);
        if (!approved && this.pending?.card.id === card.id) this.pending = undefined;
        resolve(approved);
      };
      const refuse = () => respond(false);
      if (combined.aborted) {
        clearTimeout(timer);
        resolve(false);
        return;
      }
      combined.addEventListener('abort', refuse, { once: true });
      this.pending = { card, respond, signal: combined };
      this.setCard(card);
    });
  }

  /** The owner's answer to the shown card; false when it is not the card shown or Zeus mode is being turned on. */
  resolve(id: string, approved: boolean): boolean {
    const pending = this.pending;
    if (!pending || this.card?.id !== id || this.card.enablingZeus) return false;
    pending.respond(approved);
    return true;
  }

  /** Marks the card while Zeus mode is turned on from it; false when that cannot start. */
  beginEnablingZeus(id: string): boolean {
    if (!this.pending || this.card?.id !== id || this.card.enablingZeus) return false;
    this.setCard({ ...this.card, enablingZeus: true, error: undefined });
    return true;
  }

  /** Turning Zeus mode on failed: the card stays with the sentence. False when the card changed meanwhile. */
  failEnablingZeus(id: string, sentence: string): boolean {
    if (this.card?.id !== id) return false;
    this.setCard({ ...this.card, enablingZeus: false, error: sentence });
    return true;
  }

  /** Zeus mode is on: the card counts as approved. */
  approveAfterZeus(id: string): boolean {
    const pending = this.pending;
    if (!pending || this.card?.id !== id) return false;
    pending.respond(true);
    return true;
  }

  /** The approved deletion has run: another approval may be asked. */
  settle(): void {
    this.pending = undefined;
  }

  private setCard(card: DeletionApprovalCard | undefined): void {
    this.card = card;
    this.show(card);
  }
}
