// The seam between the conversation engine and the rest of the program.
// Every outside call the engine makes goes through one of these keys; a key
// that is missing switches its feature off.
import type { RuntimeEventRecord } from '../journal/runtimeEvents';
import type { ChatScope, LocalChatMessage } from '../journal/records';
import type { RequestTraceContext } from '../journal/requestTraces';
import type { BrivetChannel, BrivetConfiguration, Conversation, OrgChartEntry, Workspace } from '../workspace/types';
import type { InferenceMessage } from './inferenceMessages';
import type { ReplyTurn } from './replyTurn';
import type { ConversationContext, ConversationEvent } from './types';

/** The parts of a fresh workspace snapshot a turn works from. */
export interface RefreshedWorkspace {
  brivets: BrivetConfiguration[];
  orgChart: OrgChartEntry[];
  workspace: Workspace;
  conversations: Conversation[];
  brivetChannels: Record<string, BrivetChannel[]>;
}

export interface BehaviorNode {
  id: string;
  kind: string;
  text: string;
  tool?: string;
}

/** How a Brivet's behavior tree reads as prompt text and as the node list actions may name. */
export interface BehaviorTreeReader {
  text(tree: unknown): string;
  nodes(tree: unknown): BehaviorNode[];
}

/** One model request of a Brivet, as the model client takes it. */
export interface ModelStreamRequest {
  model: string;
  route: string;
  requestId: string;
  messages: InferenceMessage[];
  signal: AbortSignal;
  usage?: {
    scope: ChatScope;
    brivet: BrivetConfiguration;
    eventType?: string;
    channelId?: string;
    conversationKind?: string;
    event?: unknown;
    trace?: RequestTraceContext;
  };
  onUsage?: (tokens: number) => void;
  /** Receives the whole text so far after each addition. */
  onText: (text: string) => void;
}

type ToolCall = (
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  history: LocalChatMessage[],
  request: unknown,
  signal: AbortSignal,
) => Promise<Record<string, unknown>>;

export interface SessionDependencies {
  load: (scope: ChatScope, conversationId: string) => Promise<LocalChatMessage[]>;
  save: (scope: ChatScope, message: LocalChatMessage) => Promise<void>;
  saveDeletions?: (scope: ChatScope, messages: LocalChatMessage[]) => Promise<void>;
  deleteTraces?: (scope: ChatScope, conversationId: string, messageIds: string[]) => Promise<void>;
  runtimeEvent?: (scope: ChatScope, event: RuntimeEventRecord) => Promise<void>;
  refresh?: (scope: ChatScope) => Promise<RefreshedWorkspace>;
  refreshModeration?: (
    scope: ChatScope,
    conversationId: string,
  ) => Promise<{ workspace: Workspace; conversation: Conversation }>;
  setZeusMode?: (scope: ChatScope, brivetId: string, enabled: boolean, signal?: AbortSignal) => Promise<void>;
  /** Queues a Brivet-to-Brivet direct message and returns without waiting for its delivery. */
  dm?: (
    context: ConversationContext,
    senderId: string,
    recipientId: string,
    body: string,
    remaining: number,
  ) => Promise<void>;
  /** One Brivet's evaluation of one delivered event: the model call, its actions and its reply. */
  replyTurn?: ReplyTurn;
  behaviorTree?: BehaviorTreeReader;
  tasks?: {
    list?: (scope: ChatScope) => Promise<unknown[]>;
    save?: (scope: ChatScope, task: unknown) => Promise<void>;
    notify?: (
      notification: unknown,
      options: { shouldDeliver: () => boolean },
    ) => Promise<{ delivered: boolean; error?: string }>;
    cancelJob?: (request: {
      scope: ChatScope;
      conversationId: string;
      sourceId: string;
      chiefId: string;
      jobId: string;
    }) => Promise<unknown>;
  };
  chiefTool?: ToolCall;
  projectTool?: ToolCall;
  projectPrompt?: (
    context: ConversationContext,
    brivet: BrivetConfiguration,
    event: ConversationEvent,
  ) => Promise<string>;
  watchChiefJobs?: (scope: ChatScope, conversationId: string, onJob: (job: unknown) => void) => Promise<() => void>;
  remoteRuns?: {
    list?: (scope: ChatScope, conversationId: string) => Promise<unknown[]>;
    cancel?: (scope: ChatScope, runId: string) => Promise<unknown>;
  };
  toolWorkspace?: (context: ConversationContext, brivet: BrivetConfiguration) => Promise<unknown>;
  executeCli?: (request: unknown, options: Record<string, unknown>) => Promise<unknown>;
  /** How the Chief of Staff runs agent setup, added to its command-language text. */
  creatorInstructions?: () => Promise<string>;
  route?: (model: string) => Promise<string>;
  configuredModels?: () => Promise<string[]>;
  stream?: (request: ModelStreamRequest) => Promise<void>;
  /** Adds the tokens a provider reported to the Brivet's running total on its profile. */
  profileTokens?: (scope: ChatScope, brivetId: string, tokens: number) => Promise<void>;
  deleteImage?: (scope: ChatScope, conversationId: string, messageId: string, media: unknown) => Promise<void>;
  tool?: (
    context: ConversationContext,
    brivet: BrivetConfiguration,
    request: unknown,
    signal: AbortSignal,
  ) => Promise<string>;
  toolModels?: (context: ConversationContext, brivet: BrivetConfiguration) => Promise<unknown[]>;
  brain?: (
    context: ConversationContext,
    brivet: BrivetConfiguration,
    prompt: string,
    signal: AbortSignal,
  ) => Promise<string>;
  settings?: (
    brivetId: string,
    settings: Record<string, unknown>,
    brivet: BrivetConfiguration,
    actorId: string,
    signal: AbortSignal,
    trace: unknown,
  ) => Promise<unknown>;
  capabilities?: Record<
    string,
    (
      context: ConversationContext,
      brivet: BrivetConfiguration,
      request: unknown,
      signal: AbortSignal,
    ) => Promise<string>
  >;
}
