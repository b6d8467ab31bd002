// The records the conversation engine passes around: what a caller hands a
// session, what a conversation event and its receipts are, and the state a
// session shows.
import type { ChatScope, LocalChatMessage } from '../journal/records';
import type { RequestTraceContext } from '../journal/requestTraces';
import type { ConversationTask } from '../tasks/taskRecords';
import type {
  BrivetChannel,
  BrivetConfiguration,
  Conversation,
  OrgChartEntry,
  Participant,
  Workspace,
} from '../workspace/types';

/** Where an automatic message came from: the chain, the message answered and its depth. */
export interface EventCause {
  chainId: string;
  parentMessageId: string;
  depth: number;
}

/** A Brivet-to-Brivet direct message being answered, and the hops it has left. */
export interface AgentDelivery {
  senderId: string;
  remaining: number;
}

/**
 * Everything an operation on a conversation needs to know about the
 * workspace. The caller passes it on every call; a session never keeps one.
 */
export interface ConversationContext {
  scope: ChatScope;
  conversation: Conversation;
  workspace: Workspace;
  brivets: BrivetConfiguration[];
  /** The current user first, then the other people. */
  people: Participant[];
  orgChart: OrgChartEntry[];
  conversations: Conversation[];
  brivetChannels: Record<string, BrivetChannel[]>;
  onConversationChanged?: () => void | Promise<void>;
  // Set by the engine on the copy a reply turn works with.
  event?: ConversationEvent;
  eventCause?: EventCause;
  agentDelivery?: AgentDelivery;
  trace?: RequestTraceContext;
  task?: ConversationTask;
  taskContinuation?: boolean;
  /** The running task's instructions, and its checkpoint message on a continuation. */
  taskPrompt?: { instructions: string; continuation?: InferenceMessage };
  remoteFollowUp?: unknown;
  onRemoteRun?: (run: unknown) => void;
  runtimeError?: unknown;
}

export interface DiscussionDescriptor {
  id: string;
  rootId: string;
  severity: number;
  flaggedBy: string;
}

export type ConversationEventType =
  'channel.message.created' | 'dm.message.created' | 'group-dm.message.created' | 'channel.discuss';

/** One message entering a conversation, as every member Brivet receives it. Frozen. */
export interface ConversationEvent {
  readonly version: 1;
  readonly id: string;
  readonly type: ConversationEventType;
  readonly discussion?: Readonly<DiscussionDescriptor>;
  readonly scope: Readonly<ChatScope>;
  readonly conversation: Readonly<Conversation>;
  readonly message: Readonly<LocalChatMessage>;
  readonly chainId: string;
  readonly depth: number;
}

export type DeliveryStatus =
  'queued' | 'evaluating' | 'silent' | 'responded' | 'acted' | 'blocked' | 'failed' | 'interrupted';

export const FINAL_DELIVERY_STATUSES: readonly DeliveryStatus[] = [
  'silent',
  'responded',
  'acted',
  'blocked',
  'failed',
  'interrupted',
];

/** How one Brivet's delivery of one event went. */
export interface DeliveryReceipt {
  id: string;
  eventId: string;
  messageId: string;
  brivetId: string;
  type: ConversationEventType;
  addressed: boolean;
  status: DeliveryStatus;
  reason?: string;
  responseMessageId?: string;
  discussionId?: string;
}

export type ReceiptPatch = Partial<Pick<DeliveryReceipt, 'status' | 'reason' | 'responseMessageId'>>;

/** An event on its way to one Brivet. */
export interface Delivery {
  event: ConversationEvent;
  brivet: BrivetConfiguration;
  receipt: DeliveryReceipt;
}

export interface CapabilityInUse {
  capability: string;
  model: string;
}

export interface ModelSetupRequest {
  messageId: string;
  model: string;
}

export interface ZeusRequest {
  brivetId: string;
  status: 'pending' | 'declined' | 'saving' | 'enabled';
}

/** The card the conversation shows while an approval is asked. */
export interface DeletionApprovalCard {
  id: string;
  actorId: string;
  count: number;
  all: boolean;
  /** Zeus mode is being turned on from the card. */
  enablingZeus?: boolean;
  error?: string;
}

/** What a session shows. Replaced as a whole on every change. */
export interface SessionState {
  messages: LocalChatMessage[];
  loading: boolean;
  busy: boolean;
  error?: string;
  events: DeliveryReceipt[];
  capabilities: Record<string, CapabilityInUse>;
  remoteRuns: Record<string, unknown>;
  discussion?: DiscussionStatus;
  deletionApproval?: DeletionApprovalCard;
  zeusRequests: Record<string, ZeusRequest>;
  modelSetupRequest?: ModelSetupRequest;
}

export interface InferenceMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

/** What the view shows of an open discussion. */
export interface DiscussionStatus {
  id: string;
  rootId: string;
  flaggedBy: string;
  severity: number;
  authorId: string;
  participantIds: string[];
  messageIds: string[];
  replyLimit: number;
}
