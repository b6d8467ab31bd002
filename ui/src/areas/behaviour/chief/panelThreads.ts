// The Chief of Staff panel's chat threads: their records, how a stored list is
// read back after a reload, titles and relative times.
import { isCodexIconWarning, type AgentName, type StreamEventKind } from '../coding/agentStream';

export type PanelAgent = AgentName;
export type EntryStatus = 'running' | 'done' | 'failed' | 'cancelled' | 'stopped' | 'interrupted';
export type DeploymentKind = 'native' | 'ota' | 'mobile-native' | 'frontend';
export type BuildStatus = 'running' | 'repairing' | 'installed' | 'done' | 'failed';

export type Part = { kind: 'text'; value: string } | { kind: 'pill'; selector: string };

export interface ElementReference {
  selector: string;
  text: string;
  content?: string;
}

export interface PanelEvent {
  kind: StreamEventKind;
  text: string;
}

export interface UserEntry {
  id: string;
  role: 'user';
  parts: Part[];
  references: ElementReference[];
  agent: PanelAgent;
  fullAccess: boolean;
  steeredAt?: { entryId: string; eventOffset: number };
}

export interface Build {
  kind: DeploymentKind;
  status: BuildStatus;
  lines: string[];
  version?: string;
  failure?: string;
}

export interface AgentEntry {
  id: string;
  role: 'agent';
  agent: PanelAgent;
  runId?: string;
  events: PanelEvent[];
  status: EntryStatus;
  changedFiles: string[];
  exitCode: number | null;
  commit?: string;
  commitError?: string;
  stoppedBy?: string;
  sessionId?: string;
  build?: Build;
}

export type Entry = UserEntry | AgentEntry;

export interface QueuedMessage {
  entry: UserEntry;
  model?: string;
}

export interface Thread {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  entries: Entry[];
  queue?: QueuedMessage[];
}

export const THREADS_KEY = 'brivet.chiefOfStaff.threads';
export const PANEL_STATE_KEY = 'brivet.chiefOfStaff.ui';
export const MAX_THREADS = 200;
export const INTERRUPTED_DEPLOYMENT = 'Deployment interrupted when Brivet closed.';

let idCounter = 0;

/** A unique suffix for new ids: the time and a counter of this page, both in base 36. */
export function idSuffix(now = Date.now()): string {
  const suffix = `${now.toString(36)}-${idCounter.toString(36)}`;
  idCounter += 1;
  return suffix;
}

export const AGENT_LABELS: Record<PanelAgent, string> = { codex: 'Codex', claude: 'Claude' };

/** The text of a request: text as it stands, each pill as "[selector]". */
export function partsText(parts: readonly Part[]): string {
  return parts.map((part) => (part.kind === 'text' ? part.value : `[${part.selector}]`)).join('');
}

export function partsAreBlank(parts: readonly Part[]): boolean {
  return parts.every((part) => part.kind === 'text' && part.value.trim() === '');
}

/** A one-line summary of a text: whole when short enough, else cut at a late word break with an ellipsis. */
export function shortTitle(text: string, limit = 56): string {
  const collapsed = text.replace(/\s+/g, ' ').trim();
  if (collapsed === '') return 'Untitled chat';
  if (collapsed.length <= limit) return collapsed;
  let cut = collapsed.slice(0, limit);
  const space = cut.lastIndexOf(' ');
  if (space > limit * 0.6) cut = cut.slice(0, space);
  return `${cut.trim()}…`;
}

export function threadTitle(parts: readonly Part[]): string {
  return shortTitle(partsText(parts));
}

/** "5m", "3h", "2d": how long ago a time was. */
export function relativeTime(then: number, now = Date.now()): string {
  const minutes = Math.max(1, Math.round((now - then) / 60_000));
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours}h`;
  return `${Math.round(hours / 24)}d`;
}

const EXITED_COMMAND = /^Command exited with \d+: /;

function settledEntry(entry: Entry): Entry {
  if (entry.role !== 'agent') return entry;
  let next: AgentEntry = entry;
  if (next.status === 'running') next = { ...next, status: 'interrupted' };
  if (next.build && (next.build.status === 'running' || next.build.status === 'repairing')) {
    next = {
      ...next,
      build: { ...next.build, status: 'failed', lines: [...next.build.lines, INTERRUPTED_DEPLOYMENT] },
    };
  }
  if (next.agent === 'codex') {
    const events = next.events
      .filter((event) => !(event.kind === 'raw' && isCodexIconWarning(event.text)))
      .map((event) =>
        event.kind === 'error' && EXITED_COMMAND.test(event.text) ? { ...event, kind: 'tool' as const } : event,
      );
    next = { ...next, events };
  }
  return next;
}

function isThread(value: unknown): value is Thread {
  if (typeof value !== 'object' || value === null) return false;
  const thread = value as Partial<Thread>;
  return typeof thread.id === 'string' && Array.isArray(thread.entries);
}

/**
 * The threads of a stored value, as they stand after a reload: runs that were
 * going are interrupted and deployments that were going have failed.
 */
export function loadThreads(stored: unknown): Thread[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter(isThread).map((thread) => ({ ...thread, entries: thread.entries.map(settledEntry) }));
}

/**
 * The runs a stored value still calls running: the page that followed them
 * went away, so nothing shows or commits what they do any more.
 */
export function runsLeftRunning(stored: unknown): string[] {
  if (!Array.isArray(stored)) return [];
  return stored
    .filter(isThread)
    .flatMap((thread) => thread.entries)
    .flatMap((entry) =>
      entry.role === 'agent' && entry.status === 'running' && typeof entry.runId === 'string' ? [entry.runId] : [],
    );
}

/** The threads to store: the first ones of the list, newest created first. */
export function threadsToStore(threads: readonly Thread[]): Thread[] {
  return threads.slice(0, MAX_THREADS);
}

export function threadsByRecency(threads: readonly Thread[]): Thread[] {
  return [...threads].sort((a, b) => b.updatedAt - a.updatedAt);
}

/** The panel's title for the appointed Chief of Staff, if any. */
export function panelTitle(chief: { displayName: string } | undefined): string {
  if (chief && chief.displayName.trim().toLowerCase() !== 'chief of staff')
    return `${chief.displayName} ( Chief of Staff )`;
  return 'Chief Of Staff';
}

export type Slice =
  | { kind: 'user'; entry: UserEntry }
  | { kind: 'agent'; entry: AgentEntry; events: PanelEvent[]; last: boolean; key: string };

/**
 * The order in which a thread's entries are shown: a note steered into a
 * running agent appears after the events that agent had when it was sent,
 * the agent's events split into slices around it.
 */
export function interleaveSteering(entries: readonly Entry[]): Slice[] {
  const steered = new Map<string, UserEntry[]>();
  for (const entry of entries) {
    if (entry.role === 'user' && entry.steeredAt) {
      steered.set(entry.steeredAt.entryId, [...(steered.get(entry.steeredAt.entryId) ?? []), entry]);
    }
  }
  const agentIds = new Set(entries.filter((entry) => entry.role === 'agent').map((entry) => entry.id));
  const slices: Slice[] = [];
  for (const entry of entries) {
    if (entry.role === 'user') {
      if (!entry.steeredAt || !agentIds.has(entry.steeredAt.entryId)) slices.push({ kind: 'user', entry });
      continue;
    }
    const notes = [...(steered.get(entry.id) ?? [])].sort(
      (a, b) => a.steeredAt!.eventOffset - b.steeredAt!.eventOffset,
    );
    let from = 0;
    notes.forEach((note, index) => {
      const to = Math.min(entry.events.length, Math.max(from, note.steeredAt!.eventOffset));
      slices.push({
        kind: 'agent',
        entry,
        events: entry.events.slice(from, to),
        last: false,
        key: `${entry.id}-${index}`,
      });
      slices.push({ kind: 'user', entry: note });
      from = to;
    });
    // Unsteered, the slice is the entry's own list: no copy of a long run for every batch.
    const rest = from === 0 ? entry.events : entry.events.slice(from);
    slices.push({ kind: 'agent', entry, events: rest, last: true, key: `${entry.id}-last` });
  }
  return slices;
}
