// The panel's coding-agent runs: a request becomes a run in its thread, the
// run's lines fold into its entry, and its end settles the entry's status.
import { agentSessionId, parseAgentStreamLine } from '../coding/agentStream';
import type { AgentDone, AgentLine } from '../../../native/nativeRecords';
import type { invoke as nativeInvoke } from '../../../native';
import { isRepairRequest, type DeploymentJob } from './panelDeployments';
import { commitMessage, makeRunId, planSeed, runPrompt } from './panelPrompts';
import type { StreamBatches } from './panelBatches';
import type { PanelSnapshot, PanelStore } from './panelStore';
import {
  MAX_THREADS,
  idSuffix,
  threadTitle,
  type AgentEntry,
  type ElementReference,
  type Part,
  type PanelAgent,
  type Thread,
  type UserEntry,
} from './panelThreads';
import { errorMessage } from '../../../kit/errorMessage';

export interface RegisteredRun {
  agent: PanelAgent;
  threadId: string;
  entryId: string;
  fullAccess: boolean;
  model?: string;
  sessionId?: string;
  repair?: { job: DeploymentJob; failure: string };
}

/** What a run is started with, beyond its registration. */
export interface RunStart {
  agent: PanelAgent;
  model?: string;
  fullAccess: boolean;
  prompt: string;
  threadTitle: string;
  parts: Part[];
  references: ElementReference[];
}

export interface RunPorts {
  invoke: typeof nativeInvoke;
  now(): number;
}

/** A new agent entry, running, for a run. */
export function runningEntry(id: string, agent: PanelAgent, runId: string): AgentEntry {
  return { id, role: 'agent', agent, runId, events: [], status: 'running', changedFiles: [], exitCode: null };
}

/** An agent entry as its run's end leaves it: a stop the person asked for stays "cancelled". */
export function finishedEntry(entry: AgentEntry, done: AgentDone): AgentEntry {
  const status =
    entry.status === 'cancelled' ? 'cancelled' : done.stoppedBy ? 'stopped' : done.code === 0 ? 'done' : 'failed';
  const next: AgentEntry = {
    ...entry,
    status,
    exitCode: done.code,
    changedFiles: done.changedFiles,
    events: done.error ? [...entry.events, { kind: 'error', text: done.error }] : entry.events,
  };
  if (done.commit !== null) next.commit = done.commit;
  if (done.commitError !== null) next.commitError = done.commitError;
  if (done.stoppedBy !== null) next.stoppedBy = done.stoppedBy;
  return next;
}

export class AgentRuns {
  private readonly runs = new Map<string, RegisteredRun>();

  constructor(
    private readonly store: PanelStore,
    private readonly batches: StreamBatches,
    private readonly ports: RunPorts,
  ) {}

  get size(): number {
    return this.runs.size;
  }

  get(runId: string): RegisteredRun | undefined {
    return this.runs.get(runId);
  }

  /** The thread's run, if it has one working. */
  of(threadId: string): { runId: string; run: RegisteredRun } | undefined {
    const runId = this.store.getSnapshot().running[threadId];
    const run = runId ? this.runs.get(runId) : undefined;
    return runId && run ? { runId, run } : undefined;
  }

  /** Starts a run for a request: in the shown thread, or in a new one. */
  async startRun(entry: UserEntry, model: string | undefined, shownThreadId?: string): Promise<string> {
    const now = this.ports.now();
    const existing = shownThreadId !== undefined ? this.store.thread(shownThreadId) : undefined;
    const threadId = existing?.id ?? `thread-${idSuffix(now)}`;
    const title = existing?.title ?? threadTitle(entry.parts);
    const runId = makeRunId(entry.agent, new Date(now));
    const earlier = (existing?.entries ?? []).filter(
      (e): e is UserEntry => e.role === 'user' && !e.steeredAt && !isRepairRequest(e.parts),
    );
    const prompt = runPrompt({
      root: this.store.getSnapshot().workspace?.projectDir,
      runId,
      parts: entry.parts,
      references: entry.references,
      earlierRequests: earlier,
      agent: entry.agent,
    });
    const agentEntry = runningEntry(`agent-${idSuffix(now)}`, entry.agent, runId);
    if (existing) {
      this.store.updateThread(threadId, (thread) => ({
        ...thread,
        updatedAt: now,
        entries: [...thread.entries, entry, agentEntry],
        queue: (thread.queue ?? []).filter((queued) => queued.entry.id !== entry.id),
      }));
    } else {
      const thread: Thread = { id: threadId, title, createdAt: now, updatedAt: now, entries: [entry, agentEntry] };
      this.store.setThreads([thread, ...this.store.getSnapshot().threads].slice(0, MAX_THREADS));
    }
    this.register(
      runId,
      { agent: entry.agent, threadId, entryId: agentEntry.id, fullAccess: entry.fullAccess, model },
      { error: undefined },
    );
    const failure = await this.launch(runId, {
      agent: entry.agent,
      model,
      fullAccess: entry.fullAccess,
      prompt,
      threadTitle: title,
      parts: entry.parts,
      references: entry.references,
    });
    if (failure !== undefined) this.failStart(runId, threadId, agentEntry.id, failure);
    return threadId;
  }

  /** Registers a run as its thread's working run. */
  register(runId: string, run: RegisteredRun, patch: Partial<PanelSnapshot> = {}): void {
    this.runs.set(runId, run);
    this.store.update({ ...patch, running: { ...this.store.getSnapshot().running, [run.threadId]: runId } });
  }

  /** Asks the native side to start a registered run; the error sentence when it could not. */
  async launch(runId: string, start: RunStart): Promise<string | undefined> {
    const seed = {
      runId,
      agent: start.agent,
      threadTitle: start.threadTitle,
      parts: start.parts,
      references: start.references,
    };
    try {
      await this.ports.invoke('run_agent', {
        runId,
        agent: start.agent,
        model: start.model ?? null,
        prompt: start.prompt,
        fullAccess: start.fullAccess,
        planSeed: planSeed({ ...seed, fullAccess: start.fullAccess }),
        commitMessage: commitMessage(seed),
      });
      return undefined;
    } catch (error) {
      return errorMessage(error);
    }
  }

  failStart(runId: string, threadId: string, entryId: string, text: string): void {
    this.unregister(runId, threadId);
    this.store.updateEntry(threadId, entryId, (entry) => ({
      ...entry,
      status: 'failed',
      events: [...entry.events, { kind: 'error', text }],
    }));
    this.store.setError(text);
  }

  private unregister(runId: string, threadId: string): void {
    this.runs.delete(runId);
    if (this.store.getSnapshot().running[threadId] === runId) {
      const running = { ...this.store.getSnapshot().running };
      delete running[threadId];
      this.store.update({ running });
    }
  }

  async stop(threadId: string): Promise<void> {
    const working = this.of(threadId);
    if (!working) return;
    this.store.updateEntry(threadId, working.run.entryId, (entry) => ({ ...entry, status: 'cancelled' }));
    try {
      await this.ports.invoke('cancel_agent', { runId: working.runId });
    } catch (error) {
      this.store.setError(errorMessage(error));
    }
  }

  /** Folds a line into its run's entry with the next batch; false when no run of the panel wrote it. */
  streamLine(line: AgentLine): boolean {
    const run = this.runs.get(line.runId);
    if (!run) return false;
    const events = parseAgentStreamLine(run.agent, line.stream, line.line);
    const sessionId = run.sessionId === undefined ? agentSessionId(run.agent, line.stream, line.line) : undefined;
    if (sessionId) run.sessionId = sessionId;
    if (events.length === 0 && !sessionId) return true;
    this.batches.addEvents(run.threadId, run.entryId, events, sessionId);
    return true;
  }

  /** Settles the entry of a run that ended. */
  finish(run: RegisteredRun, done: AgentDone): void {
    this.batches.flush();
    this.unregister(done.runId, run.threadId);
    this.store.updateEntry(run.threadId, run.entryId, (entry) => finishedEntry(entry, done));
  }
}
