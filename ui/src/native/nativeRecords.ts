// Records that native commands, channels and events carry for areas whose
// interface module does not exist yet. Key names are the native side's own,
// which is why a few are snake_case.
import type { ChatScope } from '../journal/records';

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

/** A chief-of-staff job as its change is reported. */
export interface ChiefJob {
  id: string;
  scope: ChatScope;
  conversationId: string;
  sourceId: string;
  chiefId: string;
  agent: 'codex' | 'claude';
  model?: string;
  attempt: number;
  status: ChiefJobStatus;
  task?: string;
  checkout?: string;
  base?: string;
  result?: string;
  retrySources: string[];
}
