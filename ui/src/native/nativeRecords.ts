// Records that native commands, channels and events carry for areas whose
// interface module does not exist yet. Key names are the native side's own,
// which is why a few are snake_case.
import type { ChatScope } from './records/journal';
import type { RemoteRunStatus } from './records/tasks';

export interface AppInfo {
  name: string;
  version: string;
  /** `BRIVET_API_URL` of the running process, when set. */
  api_url: string | null;
}

/** One clicked task notification. */
export interface Activation {
  id: string;
  conversationId: string;
}

/** What `task_notification_permission` reports; any other text is a fault the caller names. */
export type NotificationPermissionState = 'granted' | 'denied' | 'prompt' | 'unavailable';

/** One request of the command socket, for the interface to execute. */
export interface BrivetCliRequest {
  id: number;
  request: unknown;
}

export type BrivetCliReply = { ok: true; result: unknown } | { ok: false; error: string };

export type MediaPurpose = 'avatar' | 'chat-image';

/** A stored image as the media store reports it; `path` is absolute. */
export interface StoredMedia {
  id: string;
  mimeType: string;
  byteLength: number;
  path: string;
}

export interface Voice {
  extension: string;
  model: string;
  voiceId: string;
}

/** The state of a saved provider key: never the key itself. */
export interface KeyStatus {
  has_key: boolean;
  valid: boolean;
  message: string;
}

/** Featherless's model catalog, passed through as the service sent it. */
export interface FeatherlessCatalog {
  data: unknown[];
  [field: string]: unknown;
}

/** One message of the relay's stream for one request, in order. */
export type ChatStreamEvent =
  { type: 'headers'; status: number } | { type: 'chunk'; data: number[] } | { type: 'done' };

export interface LocalModelMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

export interface LocalModelReply {
  text: string;
  tokens: number | null;
}

/** One output line of a local agent run. */
export interface AgentLine {
  runId: string;
  stream: 'stdout' | 'stderr';
  line: string;
}

/** The end of a local agent run. */
export interface AgentDone {
  runId: string;
  code: number | null;
  error: string | null;
  changedFiles: string[];
  commit: string | null;
  commitError: string | null;
  stoppedBy: string | null;
}

/** The source checkout, the coding agents found and the running release, as `agent_workspace` reports them. */
export interface AgentWorkspace {
  projectDir: string;
  codexPath: string | null;
  claudePath: string | null;
  /** The running release, such as "1.8.3". */
  version: string;
  /** What the install script wrote when the expected release did not come up. */
  launchFailure: string | null;
}

/** A step of files dragged onto the window from the desktop; positions are in CSS pixels. */
export type FileDragEvent =
  { type: 'enter' | 'over' | 'drop'; paths: string[]; position: { x: number; y: number } } | { type: 'leave' };

export type ChiefJobStatus = 'queued' | 'running' | 'cancelling' | 'finished' | 'failed' | 'cancelled' | 'interrupted';

export type CodingAgent = 'codex' | 'claude';

/** One model a coding tool can run, and where the entry came from. */
export interface CodingToolModel {
  id: string;
  name: string;
  tool: CodingAgent;
  /** "installed Codex catalog", "bundled catalog", or the label a remote host gives. */
  source: string;
}

/** The conversation a remote tool run answers. */
export interface RemoteRunContext {
  conversationId: string;
  sourceMessageId: string;
  responseMessageId: string;
  taskId?: string;
}

/**
 * A Workspace Code job as the commands answer and "chief-of-staff://job"
 * reports it. `checkout` is the current attempt's folder, `base` the source
 * revision every attempt starts from, `result` the current attempt's outcome.
 */
export interface ChiefJob {
  id: string;
  scope: ChatScope;
  conversationId: string;
  sourceId: string;
  chiefId: string;
  agent: CodingAgent;
  model?: string;
  attempt: number;
  status: ChiefJobStatus;
  task?: string;
  checkout: string | null;
  base: string | null;
  result: string | null;
  retrySources: string[];
}

/** The end of a job's current error log; `stderr` is null while there is none. */
export interface ChiefJobDiagnostics {
  job: ChiefJob;
  stderr: string | null;
  truncated: boolean;
}

/**
 * A coding run on an SSH host as its saved record shows it. The four keys of
 * the conversation it answers are there together, or all left out.
 */
export interface RemoteRunRecord {
  runId: string;
  brivetId: string;
  conversationId?: string;
  sourceMessageId?: string;
  responseMessageId?: string;
  taskId?: string | null;
  host: string;
  path: string;
  agent: 'codex' | 'claude';
  model: string | null;
  status: RemoteRunStatus;
  output: string;
  activity: string | null;
  error: string | null;
  /** The last failure to reach the host while the run may still be alive. */
  connectionError: string | null;
  exitCode: number | null;
  /** Milliseconds since the Unix epoch. */
  createdAt: number;
  updatedAt: number;
}
