// What the approval prompt and the Zeus request card say, from the session's
// state and who is looking.
import type { DeletionApprovalCard, ZeusRequest } from '../../../areas/data/conversations/types';

export interface ApprovalPromptView {
  title: string;
  question: string;
  /** Set when the viewer may turn Zeus mode on for the Brivet from the prompt. */
  zeus?: { note: string; action: string };
  approve: string;
  /** Zeus mode is being turned on: the prompt can be neither answered nor closed. */
  busy: boolean;
  error?: string;
}

export const APPROVAL_NOTE = 'The request and its reply will stay in the chat. This action can’t be undone.';

function messages(count: number): string {
  return `${count} ${count === 1 ? 'message' : 'messages'}`;
}

/** Where the deletion happens: a channel by "#" and its name, other conversations by their title. */
export interface ApprovalPlace {
  channel: boolean;
  name: string;
}

export function approvalPromptView(
  card: DeletionApprovalCard,
  brivetName: string | undefined,
  place: ApprovalPlace,
  offersZeus: boolean,
): ApprovalPromptView {
  const name = brivetName ?? 'A Brivet';
  const where = `${place.channel ? '#' : ''}${place.name}`;
  return {
    title: card.all ? 'Clear earlier messages?' : 'Delete messages?',
    question: `${name} requested deletion of ${card.all ? 'all ' : ''}${card.count} earlier ${
      card.count === 1 ? 'message' : 'messages'
    } in ${where}.`,
    ...(offersZeus && brivetName !== undefined
      ? {
          zeus: {
            note: `Zeus mode stays enabled for ${brivetName} and unlocks Brivet CLI commands within its existing permissions, including future bulk deletions without confirmation.`,
            action: `Enable Zeus for ${brivetName} and continue`,
          },
        }
      : {}),
    approve: `Delete ${messages(card.count)}`,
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
