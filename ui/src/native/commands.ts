// Every command of the native command table with the keys of its argument
// object, exactly as the native side registers them, and the shape of its
// result; then the events the native side emits. `invoke` and `listen` are
// typed by these maps, so a misspelt command, a missing or unknown argument
// key, or a handler for the wrong payload does not compile.
//
// The native table is the source: ./commandContract is written from it, and
// ./commands.contract.ts fails the type check when this map and that table
// differ in a command or its keys.
import type { ChatJournalEvent, ChatScope, ConversationPreview, LocalChatMessage } from './records/journal';
import type { RuntimeEventRecord } from './records/runtimeEvent';
import type { AdmissionRequest, UsagePermit, UsagePolicy, UsageReservation, UsageSummary } from './records/usage';
import type { BrivetVersion, NativeGitStatus, VersionRecord } from './records/versions';
import type {
  LinkedProjectSource,
  ProjectSourcePage,
  ProjectSources,
  SavedProjectBrief,
  RemoteDirectoryRoot,
  SourceCitation,
  WorkingTarget,
} from './records/sources';
import type { BrivetConfiguration } from './records/workspace';
import type { Channel } from './host';
import type {
  Activation,
  AgentDone,
  AgentLine,
  AgentWorkspace,
  AppInfo,
  BrivetCliReply,
  BrivetCliRequest,
  ChatStreamEvent,
  ChiefJob,
  ChiefJobDiagnostics,
  CodingAgent,
  CodingToolModel,
  FeatherlessCatalog,
  FileDragEvent,
  KeyStatus,
  LocalModelMessage,
  LocalModelReply,
  MediaPurpose,
  RemoteRunContext,
  RemoteRunRecord,
  StoredMedia,
  Voice,
} from './nativeRecords';
import type { ProjectChange, ProjectContext, Projects, RemoteWorkspaceProbe } from './projectRecords';

/** The argument object of a command that takes none. */
type NoArguments = Record<string, never>;

/** A command's argument object and result. */
interface Command<Args, Result> {
  args: Args;
  result: Result;
}

interface ShellCommands {
  app_info: Command<NoArguments, AppInfo>;
  task_notification_permission: Command<{ request: boolean }, string>;
  send_task_notification: Command<{ id: string; conversationId: string; title: string; body: string }, null>;
  take_task_notification_activations: Command<NoArguments, Activation[]>;
  open_task_notification_settings: Command<NoArguments, null>;
}

interface WorkspaceCommands {
  brivet_cli_listen: Command<{ onRequest: Channel<BrivetCliRequest> }, null>;
  brivet_cli_reply: Command<{ id: number; reply: BrivetCliReply }, null>;
  brivet_versions_sync: Command<{ scope: ChatScope; brivets: BrivetConfiguration[] }, VersionRecord[]>;
  brivet_version_history: Command<{ scope: ChatScope; id: string }, BrivetVersion[]>;
  brivet_version_restore: Command<{ scope: ChatScope; id: string; commit: string; expected: string }, VersionRecord>;
  brivet_version_save: Command<
    { scope: ChatScope; brivet: BrivetConfiguration; expected: string; message: string },
    VersionRecord
  >;
  brivet_git_status: Command<NoArguments, NativeGitStatus>;
}

interface ConversationCommands {
  chat_history_append: Command<{ scope: ChatScope; event: ChatJournalEvent }, null>;
  chat_history_append_batch: Command<{ scope: ChatScope; events: ChatJournalEvent[] }, null>;
  chat_history_read: Command<{ scope: ChatScope; conversationId: string }, LocalChatMessage[]>;
  chat_history_previews: Command<{ scope: ChatScope }, Record<string, ConversationPreview>>;
  chat_history_delete_batch: Command<{ scope: ChatScope; events: ChatJournalEvent[] }, null>;
  runtime_events_read: Command<{ scope: ChatScope }, RuntimeEventRecord[]>;
  runtime_event_append: Command<{ scope: ChatScope; event: RuntimeEventRecord }, null>;
}

interface MediaCommands {
  media_save: Command<{ purpose: MediaPurpose; ownerKey: string; dataUrl: string }, StoredMedia>;
  media_delete: Command<{ purpose: MediaPurpose; ownerKey: string; id: string; mimeType: string }, null>;
  media_path: Command<
    { purpose: MediaPurpose; ownerKey: string; id: string; mimeType: string; byteLength: number },
    StoredMedia
  >;
  /** A data URL of the image file at the path. */
  local_image_preview: Command<{ path: string }, string>;
  /** The spoken text as a data URL. */
  brivet_voice_preview: Command<{ voice: Voice; text: string }, string>;
}

interface ModelCommands {
  openrouter_chat_start: Command<
    { requestId: string; model: string; body: unknown; onEvent: Channel<ChatStreamEvent>; usage: UsagePermit },
    null
  >;
  openrouter_chat_cancel: Command<{ requestId: string }, null>;
  /** The saved route of a hosted model. */
  openrouter_chat_route: Command<{ model: string }, string>;
  configured_hosted_chat_models: Command<NoArguments, string[]>;
  /** The avatar as a data URL. */
  openrouter_avatar_generate: Command<{ model: string; prompt: string }, string>;
  /** The OpenRouter model id the model was enabled as. */
  openrouter_enable_model: Command<{ model: string; provider: string; openrouterId: string }, string>;
  openrouter_save_key: Command<{ key: string }, null>;
  openrouter_status: Command<{ retryAccess: boolean }, KeyStatus>;
  openrouter_forget_key: Command<NoArguments, null>;
  openrouter_open_keys: Command<NoArguments, null>;
  featherless_models: Command<NoArguments, FeatherlessCatalog>;
  featherless_status: Command<{ retryAccess: boolean }, KeyStatus>;
  featherless_save_key: Command<{ key: string }, null>;
  /** The Featherless model id the model was enabled as. */
  featherless_enable_model: Command<{ model: string; featherlessId: string }, string>;
  featherless_forget_key: Command<NoArguments, null>;
  featherless_open_keys: Command<NoArguments, null>;
  provider_has_key: Command<{ provider: string; retryAccess: boolean }, boolean>;
  provider_save_key: Command<{ provider: string; key: string }, null>;
  provider_forget_key: Command<{ provider: string }, null>;
  harness_installed: Command<{ harness: string }, boolean>;
  /** The origins the public model catalogs are read from. */
  model_catalog_origins: Command<NoArguments, { openrouter: string; featherless: string; huggingFace: string }>;
  local_model_reply: Command<
    {
      endpoint: string;
      model: string;
      messages: LocalModelMessage[];
      soulId: string;
      maxOutputTokens: number;
      usage: UsagePermit;
    },
    LocalModelReply
  >;
}

interface UsageCommands {
  brivet_usage_reserve: Command<
    { scope: ChatScope; brivetId: string; policy: UsagePolicy; request: AdmissionRequest },
    UsageReservation
  >;
  /** Without tokens the reserved amount stays charged. */
  brivet_usage_settle: Command<{ permit: UsagePermit; tokens?: number | null }, null>;
  brivet_usage_summary: Command<{ scope: ChatScope; brivetId: string }, UsageSummary>;
  brivet_usage_validate: Command<{ policy: UsagePolicy }, null>;
}

/** Who asks about a Workspace Code job: the owner message and the Chief of Staff it is for. */
interface ChiefJobRequest {
  scope: ChatScope;
  conversationId: string;
  sourceId: string;
  chiefId: string;
}

interface ChiefJobCommands {
  /** The owner message's job: a new one queued, or the one it already has. */
  submit_chief_job: Command<
    ChiefJobRequest & {
      context: string;
      task?: string | null;
      agent?: CodingAgent | null;
      model?: string | null;
      usage: UsagePermit;
    },
    ChiefJob
  >;
  /** Every job of the conversation; those an earlier run left active read "interrupted". */
  list_chief_jobs: Command<{ scope: ChatScope; conversationId: string }, ChiefJob[]>;
  /** A retry needs `usage`. */
  control_chief_job: Command<
    ChiefJobRequest & { jobId: string; action: 'status' | 'cancel' | 'retry'; usage?: UsagePermit | null },
    ChiefJob
  >;
  chief_job_diagnostics: Command<ChiefJobRequest & { jobId: string }, ChiefJobDiagnostics>;
}

/** A channel whose messages the caller reads on its own terms. */
type AnyChannel = Channel<never>;

interface ProjectCommands {
  load_projects: Command<{ scope: ChatScope }, Projects>;
  /** The store as saved, or null when the person cancelled the dialog the change opened. */
  change_projects: Command<{ scope: ChatScope; change: ProjectChange }, Projects | null>;
  brivet_project_context: Command<
    { scope: ChatScope; brivetId: string; projectIds: string[]; includeBrief: boolean },
    ProjectContext[]
  >;
  brivet_working_target: Command<{ scope: ChatScope; brivetId: string }, WorkingTarget | null>;
  probe_remote_workspace: Command<{ host: string; path: string }, RemoteWorkspaceProbe>;
  /** Sub-folder paths of the SSH folder when given, else of the channel folder, else of the home folder. */
  list_directory_references: Command<{ cwd?: string | null; remote?: RemoteDirectoryRoot | null }, string[]>;
  /** The chosen folder's canonical path, or null when the chooser was cancelled. */
  pick_channel_directory: Command<NoArguments, string | null>;
}

interface AgentRunCommands {
  /** The run's id; its lines and end arrive as "chief-of-staff://" events. */
  run_agent: Command<
    {
      runId: string;
      agent: string;
      model?: string | null;
      prompt: string;
      fullAccess: boolean;
      planSeed: string;
      commitMessage: string;
    },
    string
  >;
  steer_agent: Command<{ runId: string; message: string }, null>;
  request_stop: Command<{ runId: string; reason: string }, null>;
  cancel_agent: Command<{ runId: string }, null>;
  /**
   * Starts Codex or Claude for a Brivet's tool, brain or soul, or for the
   * workflow chief chat: the run id of a local run (its lines and end arrive as
   * "chief-of-staff://" events), or the saved remote run it started.
   */
  run_workflow_agent: Command<
    {
      runId: string;
      agent: CodingAgent;
      prompt: string;
      usage: UsagePermit;
      purpose?: 'tool' | 'brain' | 'soul' | null;
      model?: string | null;
      access?: 'read-only' | 'workspace-write' | 'full-access' | null;
      remoteContext?: RemoteRunContext | null;
    },
    string | RemoteRunRecord
  >;
  /** The models the Brivet's coding tools can run, here or on its SSH host. */
  coding_tool_models: Command<{ scope: ChatScope; brivetId: string }, CodingToolModel[]>;
}

/** Who runs a project tool, for which Brivet, and the owner message that asked. */
interface ProjectToolIdentity {
  scope: ChatScope;
  actorBrivetId: string;
  brivetId: string;
  conversationId: string;
  sourceId: string;
  projectId: string;
}

interface ProjectSourceCommands {
  list_project_sources: Command<ProjectToolIdentity, ProjectSources>;
  link_project_source: Command<ProjectToolIdentity & { title: string; url: string }, LinkedProjectSource>;
  read_project_source: Command<
    ProjectToolIdentity & { linkId: string; cursor?: number; query?: string; revision?: string },
    ProjectSourcePage
  >;
  save_project_brief: Command<ProjectToolIdentity & { brief: string; citations: SourceCitation[] }, SavedProjectBrief>;
  reveal_project_session: Command<{ scope: ChatScope; projectId: string; linkId: string }, null>;
}

interface RemoteRunCommands {
  /** The conversation's runs, newest first: every unfinished one and the 50 newest finished ones. */
  remote_runs_list: Command<{ scope: ChatScope; conversationId: string }, RemoteRunRecord[]>;
  /** The run as its monitor last saved it; the host is not asked. */
  remote_run_poll: Command<{ scope: ChatScope; runId: string }, RemoteRunRecord>;
  /** Records the stop and sends it to the host: "cancelling", or a finished run unchanged. */
  remote_run_cancel: Command<{ scope: ChatScope; runId: string }, RemoteRunRecord>;
}

/** Brivet changing itself: the checkout and release, building, relaunching, publishing, debugging. */
interface SelfUpdateCommands {
  agent_workspace: Command<{ expectedVersion?: string }, AgentWorkspace>;
  rebuild_native: Command<{ runId: string; install: boolean }, null>;
  restart_app: Command<{ version: string }, null>;
  deploy_mobile: Command<{ runId: string; native: boolean }, null>;
  debug_in_terminal: Command<{ agent: 'codex' | 'claude'; prompt: string }, null>;
}

/** Registered only by the end-to-end executable, to exercise the bridge and what no test can click. */
interface BridgeTestCommands {
  test_echo: Command<{ value: unknown }, unknown>;
  test_echo_async: Command<{ value: unknown }, unknown>;
  test_echo_stream: Command<{ value: unknown[]; error?: string }, unknown[]>;
  test_sleep: Command<{ ms: number }, number>;
  test_answer_later: Command<{ ms: number; value: unknown; error?: string }, unknown>;
  test_emit: Command<{ event: string; payload: unknown }, null>;
  test_channel_burst: Command<{ onMessage: AnyChannel; count: number; perSecond?: number }, number>;
  test_channel_hold: Command<{ onMessage: AnyChannel }, null>;
  test_channel_send_held: Command<{ message: unknown }, null>;
  test_throw: Command<NoArguments, never>;
  /** Writes a journal of `count` messages at once; its size in bytes. */
  test_seed_journal: Command<
    { scope: ChatScope; conversationId: string; count: number; bodyBytes?: number | null },
    number
  >;
  /** A shorter time limit for Workspace Code attempts, in milliseconds. */
  test_chief_job_time_limit: Command<{ ms: number }, null>;
  /** Starts watching how long the window's thread is held at a time. */
  test_window_watch_start: Command<NoArguments, null>;
  /** Stops the watch: the longest hold since its start. */
  test_window_watch_stop: Command<NoArguments, { longestHoldMs: number }>;
  /** A coding-agent run under a time limit; its run id. */
  test_supervised_run: Command<{ runId: string; argv: string[]; timeLimitMs: number }, string>;
  /** What the next folder or file chooser answers, as if a person had. */
  test_answer_next_chooser: Command<{ kind: 'chosen' | 'cancelled' | 'notLocal'; path?: string | null }, null>;
  /** Every chooser opened so far. */
  test_chooser_requests: Command<NoArguments, ChooserRequest[]>;
  test_start_remote_run: Command<
    {
      scope: ChatScope;
      brivetId: string;
      runId: string;
      agent: 'codex' | 'claude';
      prompt: string;
      remoteContext?: { conversationId: string; sourceMessageId: string; responseMessageId: string; taskId?: string };
    },
    RemoteRunRecord
  >;
  test_file_drop: Command<{ uriList: string; x: number; y: number }, null>;
  /** Writes what the window shows as a PNG at the absolute path; its size. */
  test_photograph_window: Command<{ path: string }, { width: number; height: number }>;
}

interface ChooserRequest {
  dialog: 'folder' | 'file';
  title: string;
  filterName?: string;
  extension?: string;
  startFolder?: string | null;
}

export interface CommandMap
  extends
    ShellCommands,
    WorkspaceCommands,
    ConversationCommands,
    MediaCommands,
    ModelCommands,
    UsageCommands,
    ProjectCommands,
    ChiefJobCommands,
    ProjectSourceCommands,
    AgentRunCommands,
    RemoteRunCommands,
    SelfUpdateCommands,
    BridgeTestCommands {}

export type CommandName = keyof CommandMap;
export type CommandArgs<C extends CommandName> = CommandMap[C]['args'];
export type CommandResult<C extends CommandName> = CommandMap[C]['result'];

/** `invoke`'s arguments after the name: the object may be left out only when every key is optional. */
export type InvokeArguments<C extends CommandName> =
  Record<string, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

/** The named events of the native side and their payloads. */
export interface EventMap {
  'brivet://task-attention-open': Activation;
  'brivet://drag-drop': FileDragEvent;
  'chief-of-staff://line': AgentLine;
  'chief-of-staff://done': AgentDone;
  'chief-of-staff://job': ChiefJob;
}

export type EventName = keyof EventMap;
