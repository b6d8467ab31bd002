// What the approval prompt and the Zeus request card say, from the session's
// state and who is looking.
import type { DeletionApprovalCard } from '../../engine/deletionApproval';
import type { ZeusRequest } from '../../engine/types';

export interface ApprovalPromptView {
  title: string;
  question: string;
  /** The viewer may turn Zeus mode on for the Brivet from the prompt. */
  offersZeus: boolean;
  busy: boolean;
  error?: string;
}

function messages(count: number): string {
  return `${count} ${count === 1 ? 'message' : 'messages'}`;
}

export function approvalPromptView(
  card: DeletionApprovalCard,
  brivetName: string,
  managesBrivet: boolean,
): ApprovalPromptView {
  return {
    title: 'Approve deletion',
    question: card.all
      ? `${brivetName} wants to delete all earlier messages (${messages(card.count)}). Deleted messages cannot be restored.`
      : `${brivetName} wants to delete ${messages(card.count)} before your request. Deleted messages cannot be restored.`,
    offersZeus: managesBrivet,
    busy: card.enablingZeus === true,
    ...(card.error !== undefined ? { error: card.error } : {}),
  };
}

export const ZEUS_REQUEST_TEXT = (brivetName: string) =>
  `Allow ${brivetName} to post through the CLI and skip bulk deletion confirmations where it has moderation permission. This stays on until turned off in Brivet settings.`;

export type ZeusRequestView =
  { kind: 'answered'; text: string } | { kind: 'answerable'; saving: boolean } | { kind: 'waiting' };

/** What the card under a Brivet's Zeus request shows. */
export function zeusRequestView(request: ZeusRequest, alreadyOn: boolean, managesBrivet: boolean): ZeusRequestView {
  if (request.status === 'enabled') return { kind: 'answered', text: 'Approved' };
  if (request.status === 'declined') return { kind: 'answered', text: 'Declined' };
  if (alreadyOn) return { kind: 'answered', text: 'Zeus mode is already on.' };
  if (!managesBrivet) return { kind: 'waiting' };
  return { kind: 'answerable', saving: request.status === 'saving' };
}
