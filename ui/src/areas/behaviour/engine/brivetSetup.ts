// Creating a Brivet in a thread under the owner's direct conversation with
// the Chief of Staff: the thread rule, the opening pair of messages, and the
// receipt that offers an avatar once the Brivet exists.
import type { LocalChatMessage } from '../../data/journal/records';
import { findChiefOfStaff, isHierarchicalManager } from '../../data/workspace/rules';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { errorSentence } from '../../../kit/errorSentence';
import { encodeSetupQuestion, parseSetupQuestion } from './setupQuestion';
import type { ConversationContext } from '../../data/conversations/types';

export const SETUP_SEND_KEY = 'brivet-setup-start';
export const SETUP_INTRO_ID = 'brivet-setup-intro';
export const SETUP_PROPOSAL_ID = 'brivet-setup-proposal';
export const CREATOR_OPENING_MESSAGE = "Let's create a new *brivet*";
const PROPOSAL_QUESTION = 'Here’s a proposed setup. Confirm it or adjust the name and defaults below.';

export interface ModelSetupResult {
  unavailable: { model: string; reason: string }[];
  availableFallbacks: string[];
}

function sameMembers(a: readonly string[], b: readonly string[]): boolean {
  const members = new Set(a);
  return members.size === new Set(b).size && b.every((id) => members.has(id));
}

/** The appointed Chief of Staff, when this conversation is a setup thread the owner may use. */
export function checkSetupThread(context: ConversationContext): BrivetConfiguration {
  const { conversation, scope } = context;
  const chief = findChiefOfStaff(context);
  const parent = context.conversations.find((candidate) => candidate.id === conversation.parentConversationId);
  const valid =
    chief !== undefined &&
    context.workspace.id === scope.workspaceId &&
    conversation.kind === 'dm' &&
    parent !== undefined &&
    parent.kind === 'dm' &&
    parent.parentConversationId === undefined &&
    parent.id !== conversation.id &&
    sameMembers(parent.participantIds, conversation.participantIds) &&
    conversation.participantIds.includes(chief.id) &&
    isHierarchicalManager(context.orgChart, scope.userId, chief.id);
  if (!valid || !chief) {
    throw new Error('Start Brivet setup in a thread of your direct conversation with the appointed Chief of Staff.');
  }
  return chief;
}

/** The owner's opening message and the Chief of Staff's proposed setup. */
export function setupMessages(
  context: ConversationContext,
  chief: BrivetConfiguration,
  draft: Record<string, unknown>,
): { intro: LocalChatMessage; proposal: LocalChatMessage } {
  const createdAt = new Date().toISOString();
  const intro: LocalChatMessage = {
    id: SETUP_INTRO_ID,
    conversationId: context.conversation.id,
    senderId: context.scope.userId,
    body: CREATOR_OPENING_MESSAGE,
    createdAt,
    status: 'sent',
    role: 'user',
    turnId: SETUP_INTRO_ID,
  };
  const proposal: LocalChatMessage = {
    id: SETUP_PROPOSAL_ID,
    conversationId: context.conversation.id,
    senderId: chief.id,
    body: encodeSetupQuestion({ body: PROPOSAL_QUESTION, widget: { kind: 'namer' }, draft }),
    createdAt,
    status: 'complete',
    role: 'assistant',
    turnId: SETUP_INTRO_ID,
    contentFormat: 'final',
    replyToMessageId: SETUP_INTRO_ID,
    eventDepth: 1,
  };
  return { intro, proposal };
}

export function isNamerProposal(message: LocalChatMessage): boolean {
  return parseSetupQuestion(message.body)?.widget.kind === 'namer';
}

/** The draft of a failed proposal that can be posted again. */
export function retryableSetupDraft(message: LocalChatMessage): Record<string, unknown> | undefined {
  if (message.id !== SETUP_PROPOSAL_ID || (message.status !== 'failed' && message.status !== 'interrupted')) {
    return undefined;
  }
  const question = parseSetupQuestion(message.body);
  return question?.widget.kind === 'namer' ? question.draft : undefined;
}

export function setupFailureSentence(reason: string): string {
  return `Setup could not be saved: ${reason.replace(/\.$/, '')}. Retry this proposal to keep the same name and defaults.`;
}

export function modelSetupSummary(setup: ModelSetupResult | undefined): string {
  if (!setup || setup.unavailable.length === 0) return '';
  const parts = setup.unavailable.map(({ model, reason }) => `Model setup for ${model} needs attention. ${reason}`);
  if (setup.availableFallbacks.length > 0) {
    parts.push(`Configured fallback models include ${setup.availableFallbacks.join(', ')}.`);
  }
  return parts.join(' ');
}

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

export async function setupCreatedReceiptId(conversationId: string, brivetId: string): Promise<string> {
  return `brivet-setup-created-${await sha256Hex(JSON.stringify([conversationId, brivetId]))}`;
}

export function isAvatarQuestionFor(message: LocalChatMessage, brivetId: string): boolean {
  const widget = parseSetupQuestion(message.body)?.widget;
  return widget?.kind === 'avatar' && widget.brivetId === brivetId;
}

/** The Chief of Staff's note that the Brivet exists, offering an avatar. */
export function setupCreatedReceipt(
  id: string,
  context: ConversationContext,
  chief: BrivetConfiguration,
  anchor: LocalChatMessage,
  brivet: BrivetConfiguration,
  modelSetup: ModelSetupResult | undefined,
): LocalChatMessage {
  const body = [
    `Created ${brivet.displayName} (@${brivet.handle}).`,
    modelSetupSummary(modelSetup),
    'Would you like to generate an avatar?',
  ]
    .filter((part) => part !== '')
    .join(' ');
  return {
    id,
    conversationId: context.conversation.id,
    senderId: chief.id,
    body: encodeSetupQuestion({ body, widget: { kind: 'avatar', brivetId: brivet.id } }),
    createdAt: new Date().toISOString(),
    status: 'complete',
    role: 'assistant',
    turnId: anchor.turnId ?? anchor.id,
    contentFormat: 'final',
    replyToMessageId: anchor.id,
    eventDepth: 1,
  };
}

/** What posting the setup messages needs of the session. */
export interface SetupPort {
  readJournal(): Promise<LocalChatMessage[]>;
  save(message: LocalChatMessage): Promise<void>;
  show(message: LocalChatMessage): void;
  setError(sentence: string | undefined): void;
}

/** Saves the opening pair unless the journal holds it already; a failed save leaves them shown as failed. */
export async function postSetupMessages(
  port: SetupPort,
  context: ConversationContext,
  intro: LocalChatMessage,
  proposal: LocalChatMessage,
): Promise<boolean> {
  checkSetupThread(context);
  const journal = await port.readJournal();
  const held = (id: string) => journal.find((message) => message.id === id);
  const savedIntro = held(intro.id);
  if (
    savedIntro &&
    (savedIntro.deleted === true || savedIntro.senderId !== intro.senderId || savedIntro.body !== intro.body)
  ) {
    throw new Error('The saved setup intro conflicts with this request.');
  }
  const savedProposal = held(proposal.id);
  if (
    savedProposal &&
    (savedProposal.deleted === true || savedProposal.senderId !== proposal.senderId || !isNamerProposal(savedProposal))
  ) {
    throw new Error('The saved setup proposal conflicts with this request.');
  }
  let introSaved = savedIntro !== undefined;
  try {
    if (!introSaved) await port.save(intro);
    introSaved = true;
    port.show({ ...intro, status: 'sent' });
    if (!savedProposal) await port.save(proposal);
  } catch (error) {
    const sentence = setupFailureSentence(errorSentence(error));
    port.show({ ...proposal, status: 'failed', error: sentence });
    if (!introSaved) port.show({ ...intro, status: 'failed', error: sentence });
    port.setError(sentence);
    return false;
  }
  port.show({ ...(savedProposal ?? proposal), status: 'complete' });
  return true;
}

export interface CreatedBrivet {
  context: ConversationContext;
  chief: BrivetConfiguration;
  brivet: BrivetConfiguration;
  receiptId: string;
  modelSetup: ModelSetupResult | undefined;
}

/** Posts the creation receipt once; a receipt already saved is shown again. */
export async function postSetupCreatedReceipt(port: SetupPort, created: CreatedBrivet): Promise<void> {
  const { context, chief, brivet, receiptId } = created;
  const journal = await port.readJournal();
  const existing = journal.find((message) => message.id === receiptId);
  if (existing) {
    if (existing.senderId !== chief.id || existing.deleted === true || !isAvatarQuestionFor(existing, brivet.id)) {
      throw new Error('The saved creation receipt conflicts with this Brivet.');
    }
    port.show(existing);
  } else {
    const anchor = journal.findLast(
      (message) =>
        message.role === 'user' &&
        message.senderId === context.scope.userId &&
        message.status === 'sent' &&
        message.deleted !== true,
    );
    if (!anchor) throw new Error('The owner’s setup request is not saved in this thread.');
    const receipt = setupCreatedReceipt(receiptId, context, chief, anchor, brivet, created.modelSetup);
    await port.save(receipt);
    port.show(receipt);
  }
  port.setError(undefined);
}
