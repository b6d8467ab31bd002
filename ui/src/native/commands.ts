// Every command of the native command table with the keys of its argument
// object, exactly as the native side registers them, and the shape of its
// result; then the events the native side emits. `invoke` and `listen` are
// typed by these maps, so a misspelt command, a missing or unknown argument
// key, or a handler for the wrong payload does not compile.
//
// A command of a later module is added here when its module registers it.
import type { ChatJournalEvent, ChatScope, ConversationPreview, LocalChatMessage } from '../journal/records';
import type { RuntimeEventRecord } from '../journal/runtimeEventRecord';
import type { AdmissionRequest, UsagePermit, UsagePolicy, UsageReservation, UsageSummary } from '../usage/records';
import type { BrivetVersion, NativeGitStatus, VersionRecord } from '../versions/records';
import type {
  LinkedProjectSource,
  ProjectSourcePage,
  ProjectSources,
  SavedProjectBrief,
  SourceCitation,
} from '../projects/sourceRecords';
import type { BrivetConfiguration } from '../workspace/types';
import type { Channel } from './index';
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
  FeatherlessCatalog,
  FileDragEvent,
  KeyStatus,
  LocalModelMessage,
  LocalModelReply,
  MediaPurpose,
  StoredMedia,
  Voice,
} from './nativeRecords';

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
  model_catalog_origins: Command<NoArguments, { openrouter: string; huggingFace: string }>;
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

/** A channel whose messages the caller reads on its own terms. */
type AnyChannel = Channel<never>;

/** Registered only by the end-to-end executable, to exercise the bridge itself. */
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

/** Brivet changing itself: the checkout and release, building, relaunching, publishing, debugging. */
interface SelfUpdateCommands {
  agent_workspace: Command<{ expectedVersion?: string }, AgentWorkspace>;
  rebuild_native: Command<{ runId: string; install: boolean }, null>;
  restart_app: Command<{ version: string }, null>;
  deploy_mobile: Command<{ runId: string; native: boolean }, null>;
  debug_in_terminal: Command<{ agent: 'codex' | 'claude'; prompt: string }, null>;
}

interface BridgeTestCommands {
  test_echo: Command<{ value: unknown }, unknown>;
  test_echo_async: Command<{ value: unknown }, unknown>;
  test_sleep: Command<{ ms: number }, number>;
  test_emit: Command<{ event: string; payload: unknown }, null>;
  test_channel_burst: Command<{ onMessage: AnyChannel; count: number }, number>;
  test_channel_hold: Command<{ onMessage: AnyChannel }, null>;
  test_channel_send_held: Command<{ message: unknown }, null>;
  test_throw: Command<NoArguments, never>;
  test_file_drop: Command<{ uriList: string; x: number; y: number }, null>;
}

export interface CommandMap
  extends
    ShellCommands,
    WorkspaceCommands,
    ConversationCommands,
    MediaCommands,
    ModelCommands,
    UsageCommands,
    ProjectSourceCommands,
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
