// The seam between the conversation engine and the rest of the program.
// Every outside call the engine makes goes through one of these keys,
// declared below by concern. The journal is always there; a feature key
// that is missing switches its feature off.
import type { SettingsSave } from '../brivet/settingsSupport';
import type { BrivetCliContext } from '../cli/context';
import type { CliOutcome } from '../cli/executeBrivetCli';
import type { CodingToolModel } from '../coding/codingToolModels';
import type { SupervisorToolResult } from '../jobs/chiefTool';
import type { NativeChiefJob } from '../jobs/jobCommands';
import type { ProjectToolResult } from '../projects/projectTool';
import type { RemoteRunView } from '../remote/remoteRuns';
import type { RuntimeEventRecord } from '../../data/journal/runtimeEvents';
import type { ChatScope, LocalChatMessage, MediaReference } from '../../data/journal/records';
import type { RequestTraceContext } from '../../data/journal/requestTraces';
import type { WorkingTarget } from '../../../native/records/sources';
import type { TaskAttentionNotice } from '../notifications/taskNotifications';
import type { ConversationTask } from '../../data/tasks';
import type {
  BrivetChannel,
  BrivetConfiguration,
  Conversation,
  OrgChartEntry,
  Workspace,
} from '../../data/workspace/types';
import type { JsonValue } from '../../data/conversations/actionJson';
import type { MessageSelection } from '../../data/conversations/messageSelection';
import type { CapabilityRequest, CodingToolRequest } from '../coding/codingToolRequests';
import type {
  ConversationContext,
  ConversationEvent,
  Delivery,
  InferenceMessage,
  ReceiptPatch,
  SessionState,
} from '../../data/conversations/types';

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

/** A Brivet's behavior tree as its record carries it: checked by the reader, not here. */
export type BehaviorTree = BrivetConfiguration['workflow'];

/** How a Brivet's behavior tree reads as prompt text and as the node list actions may name. */
export interface BehaviorTreeReader {
  text(tree: BehaviorTree): string;
  nodes(tree: BehaviorTree): BehaviorNode[];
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
    /** The event a usage record is filed under: a delivered event, or the runtime error a recovery answers. */
    event?: ConversationEvent | RuntimeEventRecord;
    trace?: RequestTraceContext;
  };
  onUsage?: (tokens: number) => void;
  /** Receives the whole text so far after each addition. */
  onText: (text: string) => void;
}

/** A supervisor or project tool: the model's request in (the tool checks it), the tool's answer out. */
type WorkspaceToolCall<Result> = (
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  history: LocalChatMessage[],
  request: JsonValue,
  signal: AbortSignal,
) => Promise<Result>;

/** The conversation journal and the records beside it. Always present. */
export interface JournalDependencies {
  load: (scope: ChatScope, conversationId: string) => Promise<LocalChatMessage[]>;
  save: (scope: ChatScope, message: LocalChatMessage) => Promise<void>;
  /** Records a failure outside a turn, and a failed save, in the runtime log. */
  runtimeEvent: (scope: ChatScope, event: RuntimeEventRecord) => Promise<void>;
  /**
   * Reads the workspace afresh before a delivery and after a turn changed it.
   * With `since` (when the delivered event was sent), a read begun after it
   * moments ago may answer instead.
   */
  refresh: (scope: ChatScope, since?: number) => Promise<RefreshedWorkspace>;
}

/** Deleting messages and the Zeus mode that lets a Brivet do it. */
export interface ModerationDependencies {
  saveDeletions?: (scope: ChatScope, messages: LocalChatMessage[]) => Promise<void>;
  deleteTraces?: (scope: ChatScope, conversationId: string, messageIds: string[]) => Promise<void>;
  deleteImage?: (scope: ChatScope, conversationId: string, messageId: string, media: MediaReference) => Promise<void>;
  refreshModeration?: (
    scope: ChatScope,
    conversationId: string,
  ) => Promise<{ workspace: Workspace; conversation: Conversation }>;
  setZeusMode?: (scope: ChatScope, brivetId: string, enabled: boolean, signal?: AbortSignal) => Promise<void>;
}

/** How a Brivet answers: its turn, its models and what its prompt is built from. */
export interface ReplyDependencies {
  /** One Brivet's evaluation of one delivered event: the model call, its actions and its reply. */
  replyTurn?: ReplyTurn;
  behaviorTree?: BehaviorTreeReader;
  route?: (model: string) => Promise<string>;
  configuredModels?: () => Promise<string[]>;
  stream?: (request: ModelStreamRequest) => Promise<void>;
  /** Adds the tokens a provider reported to the Brivet's running total on its profile. */
  profileTokens?: (scope: ChatScope, brivetId: string, tokens: number) => Promise<void>;
  /** How the Chief of Staff runs agent setup, added to its command-language text. */
  creatorInstructions?: () => Promise<string>;
  /** Queues a Brivet-to-Brivet direct message and returns without waiting for its delivery. */
  dm?: (
    context: ConversationContext,
    senderId: string,
    recipientId: string,
    body: string,
    remaining: number,
  ) => Promise<void>;
  /** Saves a Brivet's own settings change, checked as the settings pages check it. */
  settings?: SettingsSave;
}

/** The workspace tools a Brivet's action may call: the command language, supervisor and project tools. */
export interface WorkspaceToolDependencies {
  /** Runs one command of the command language as the Brivet; resolves with the command and its result record. */
  executeCli?: (request: JsonValue, context: BrivetCliContext) => Promise<CliOutcome>;
  chiefTool?: WorkspaceToolCall<SupervisorToolResult>;
  projectTool?: WorkspaceToolCall<ProjectToolResult>;
  projectPrompt?: (
    context: ConversationContext,
    brivet: BrivetConfiguration,
    event: ConversationEvent,
  ) => Promise<string>;
}

/** Coding tools, the Brivet's brain and its other capabilities. */
export interface CodingDependencies {
  tool?: (
    context: ConversationContext,
    brivet: BrivetConfiguration,
    request: CodingToolRequest,
    signal: AbortSignal,
  ) => Promise<string>;
  toolModels?: (context: ConversationContext, brivet: BrivetConfiguration) => Promise<CodingToolModel[]>;
  toolWorkspace?: (context: ConversationContext, brivet: BrivetConfiguration) => Promise<WorkingTarget | null>;
  brain?: (
    context: ConversationContext,
    brivet: BrivetConfiguration,
    prompt: string,
    signal: AbortSignal,
  ) => Promise<string>;
  capabilities?: Record<
    string,
    (
      context: ConversationContext,
      brivet: BrivetConfiguration,
      request: CapabilityRequest,
      signal: AbortSignal,
    ) => Promise<string>
  >;
}

/** Tasks, and the work that outlives a turn: supervisor jobs and coding runs on SSH hosts. */
export interface TaskDependencies {
  tasks?: {
    list?: (scope: ChatScope) => Promise<ConversationTask[]>;
    save?: (scope: ChatScope, task: ConversationTask) => Promise<void>;
    notify?: (
      notice: TaskAttentionNotice,
      options: { shouldDeliver: () => boolean },
    ) => Promise<{ delivered: boolean; error?: string }>;
    cancelJob?: (request: {
      scope: ChatScope;
      conversationId: string;
      sourceId: string;
      chiefId: string;
      jobId: string;
    }) => Promise<NativeChiefJob>;
  };
  watchChiefJobs?: (
    scope: ChatScope,
    conversationId: string,
    onJob: (job: NativeChiefJob) => void,
  ) => Promise<() => void>;
  remoteRuns?: {
    list?: (scope: ChatScope, conversationId: string) => Promise<RemoteRunView[]>;
    cancel?: (scope: ChatScope, runId: string) => Promise<RemoteRunView>;
  };
}

export type SessionDependencies = JournalDependencies &
  ModerationDependencies &
  ReplyDependencies &
  WorkspaceToolDependencies &
  CodingDependencies &
  TaskDependencies;

export interface BrivetDeletionRequest {
  context: ConversationContext;
  actorId: string;
  selection: MessageSelection;
  requestId: string;
  /** The owner's message that asked, and the history the turn saw up to it. */
  source: { message: LocalChatMessage; history: readonly LocalChatMessage[]; confirm: boolean };
  signal?: AbortSignal;
  /** The ids the owner approved; the deletion then runs without asking again. */
  approvedIds?: readonly string[];
}

export interface BrivetDeletionResult {
  ids: string[];
  /** The owner's answer, when the deletion waits for it; the caller runs it again with the ids when approved. */
  approval?: Promise<boolean>;
}

/** A discussion's reply budget as one of its deliveries sees it. */
export interface DiscussionBudget {
  repliesLeft(): number;
  /** Holds one reply before it is saved; false when none is left. */
  take(): boolean;
  /** A reply whose save failed hands its share back. */
  giveBack(): void;
}

/** The session as a running turn sees it. */
export interface TurnSession {
  /** The conversation without the person's sends that are not saved yet. */
  visibleHistory(): LocalChatMessage[];
  show(message: LocalChatMessage): void;
  remove(messageId: string): void;
  /** Saves a message of the turn; a failure stops the whole batch and passes on. */
  save(message: LocalChatMessage): Promise<void>;
  /** Sets the receipt's final status (or, before that, its reply message). */
  finish(patch: ReceiptPatch): void;
  /** Publishes a posted reply to the other Brivets as the next event of the chain. */
  publishReply(message: LocalChatMessage): void;
  setError(sentence: string | undefined): void;
  patchState(
    patch: Partial<Pick<SessionState, 'capabilities' | 'remoteRuns' | 'zeusRequests' | 'modelSetupRequest'>>,
  ): void;
  readonly shuttingDown: boolean;
  state(): SessionState;
  /** A Brivet's deletion, run in the session's moderation queue. */
  deleteForBrivet(request: BrivetDeletionRequest): Promise<BrivetDeletionResult>;
  /** The reply budget of the open discussion, in a discussion delivery. */
  readonly discussion?: DiscussionBudget;
  /** Opens a discussion of the event message flagged by this Brivet; false when none started. */
  startDiscussion(severity: number): boolean;
  /**
   * Follows a remote run a coding tool of the turn started, whose follow-up
   * may later run in the turn's context; the release hands it to the session's poll.
   */
  remoteRunStarted?(run: RemoteRunView, context?: ConversationContext): () => void;
  /** Blocks a task of the session with the sentence and raises its attention. */
  blockTask?(context: ConversationContext, taskId: string, blocker: string): Promise<void>;
}

export interface ReplyTurnInput {
  /** The caller's context with the freshly read workspace. */
  context: ConversationContext;
  /** The event and the fresh record of the Brivet answering it. */
  delivery: Delivery;
  signal: AbortSignal;
  /** Call once the Brivet has acted in the chain. */
  acted: () => void;
  session: TurnSession;
  dependencies: SessionDependencies;
}

/** Settles once the receipt has its final status; model and tool failures end there, not here. */
export type ReplyTurn = (input: ReplyTurnInput) => Promise<void>;
