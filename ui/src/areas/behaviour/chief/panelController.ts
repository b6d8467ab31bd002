// The Chief of Staff panel's conversation and deployments, independent of the
// page: requests become coding-agent runs, a busy thread queues them, the
// run's lines fold into its entry, a committed run is deployed, and a failed
// deployment is handed back to an agent to repair before it is retried.
import { agentSessionId, parseAgentStreamLine } from '../coding/agentStream';
import type { AgentDone, AgentLine, AgentWorkspace } from '../../../native/nativeRecords';
import type { invoke as nativeInvoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import {
  DEPLOYMENT_LABELS,
  GIVE_UP,
  MAX_REPAIRS,
  NO_VERSION,
  REPAIR_UNFINISHED,
  deploymentsFor,
  failureText,
  installedVersion,
  isRepairRequest,
  keepLastLines,
  mismatchLine,
  repairRequest,
  repairTitle,
} from './panelDeployments';
import { commitMessage, makeRunId, planSeed, referenceLines, runPrompt } from './panelPrompts';
import {
  MAX_THREADS,
  idSuffix,
  partsAreBlank,
  partsText,
  threadTitle,
  type AgentEntry,
  type Build,
  type DeploymentKind,
  type ElementReference,
  type Entry,
  type Part,
  type PanelAgent,
  type PanelEvent,
  type Thread,
  type UserEntry,
} from './panelThreads';

export const NEEDS_DESKTOP =
  'The Chief of Staff panel runs coding agents only in the Brivet desktop app. Start it with `make run` to use it while developing.';
export const WAIT_FOR_DEPLOYMENT = 'Wait for Brivet to finish deploying before starting a new chat.';
export const SAVE_FAILED = 'Could not save the Chief of Staff chats: the window’s storage is full.';

export interface DeploymentJob {
  kind: DeploymentKind;
  install: boolean;
  threadId: string;
  entryId: string;
  agent: PanelAgent;
  fullAccess: boolean;
  model?: string;
  failure?: string;
  retriedWithoutChanges?: boolean;
  /** Repairs made so far for this deployment; each costs a paid agent run, so they are capped. */
  repairs?: number;
}

interface RegisteredRun {
  agent: PanelAgent;
  threadId: string;
  entryId: string;
  fullAccess: boolean;
  model?: string;
  sessionId?: string;
  repair?: { job: DeploymentJob; failure: string };
}

/** Whether the panel can run coding agents and take dropped files: only the desktop app can. */
export const panelRunsAgents = hostBackend({ desktop: true, preview: false });

export interface PanelPorts {
  invoke: typeof nativeInvoke;
  desktop: boolean;
  /** Stores the threads; false when the storage refused them. */
  saveThreads(threads: Thread[]): boolean;
  /** Marks the panel to open again when the page loads (before a relaunch). */
  reopenOnLoad(): void;
  setTimer(run: () => void, ms: number): () => void;
  now(): number;
}

export interface PanelSnapshot {
  threads: Thread[];
  running: Readonly<Record<string, string>>;
  workspace?: AgentWorkspace;
  error?: string;
  deploymentBusy: boolean;
  deploymentRunning: boolean;
}

export interface Request {
  parts: Part[];
  references: ElementReference[];
  agent: PanelAgent;
  fullAccess: boolean;
  model?: string;
  /** The shown thread, if any. */
  threadId?: string;
}

export type SendOutcome =
  | { kind: 'empty' | 'refused' | 'not-installed' }
  | { kind: 'queued'; threadId: string }
  | { kind: 'sent'; threadId: string };

// How long streamed lines wait to be applied together: about two frames, so a
// batch costs one render and a line still shows well within 200 ms.
const FLUSH_MS = 33;

const errorText = (error: unknown) => (typeof error === 'string' ? error : String((error as Error)?.message ?? error));

export class PanelController {
  private snapshot: PanelSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly runs = new Map<string, RegisteredRun>();
  private readonly pending = new Map<
    string,
    { threadId: string; entryId: string; apply: (e: AgentEntry) => AgentEntry }[]
  >();
  // A run's streamed events, gathered until the next batch: appended to the entry in one step.
  private readonly pendingEvents = new Map<
    string,
    { threadId: string; entryId: string; events: PanelEvent[]; sessionId?: string }
  >();
  private cancelFlush?: () => void;
  private cancelSave?: () => void;
  private queue: DeploymentJob[] = [];
  private current?: { job: DeploymentJob; runId: string; lines: string[] };
  private relaunch?: { job: DeploymentJob; version: string };
  private restarting = false;
  private evaluating = false;

  constructor(
    threads: Thread[],
    private readonly ports: PanelPorts,
    /** Runs the stored threads still called running: their entries now say interrupted. */
    private readonly leftRunning: readonly string[] = [],
  ) {
    this.snapshot = { threads, running: {}, deploymentBusy: false, deploymentRunning: false };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): PanelSnapshot => this.snapshot;

  /**
   * Stops the runs a reload interrupted, then asks for the workspace
   * information, naming the release a relaunch should have brought up.
   */
  async start(): Promise<void> {
    if (!this.ports.desktop) return;
    // An entry that says interrupted must not have an agent still editing the checkout behind it.
    const stops = this.leftRunning.map((runId) =>
      this.ports.invoke('cancel_agent', { runId }).catch((error: unknown) => this.setError(errorText(error))),
    );
    const installed = this.snapshot.threads
      .flatMap((thread) => thread.entries)
      .find((entry): entry is AgentEntry => entry.role === 'agent' && entry.build?.status === 'installed');
    const expectedVersion = installed?.build?.version;
    await Promise.all([...stops, this.refreshWorkspace(expectedVersion ? { expectedVersion } : {})]);
  }

  async refreshWorkspace(args: { expectedVersion?: string } = {}): Promise<void> {
    try {
      this.receiveWorkspace(await this.ports.invoke('agent_workspace', args));
    } catch (error) {
      this.setError(errorText(error));
    }
  }

  isInstalled(agent: PanelAgent): boolean {
    const workspace = this.snapshot.workspace;
    if (!workspace) return true;
    return (agent === 'codex' ? workspace.codexPath : workspace.claudePath) !== null;
  }

  setError(error: string | undefined): void {
    this.update({ error });
  }

  // ---- Requests ----

  async send(request: Request): Promise<SendOutcome> {
    if (partsAreBlank(request.parts)) return { kind: 'empty' };
    if (!this.ports.desktop) {
      this.setError(NEEDS_DESKTOP);
      return { kind: 'refused' };
    }
    if (!this.isInstalled(request.agent)) return { kind: 'not-installed' };
    const busy = this.deploymentBusy();
    if (busy && request.threadId === undefined) {
      this.setError(WAIT_FOR_DEPLOYMENT);
      return { kind: 'refused' };
    }
    const entry: UserEntry = {
      id: `user-${idSuffix(this.ports.now())}`,
      role: 'user',
      parts: request.parts,
      references: request.references,
      agent: request.agent,
      fullAccess: request.fullAccess,
    };
    if (request.threadId !== undefined && (busy || this.snapshot.running[request.threadId])) {
      const threadId = request.threadId;
      this.updateThread(threadId, (thread) => ({
        ...thread,
        queue: [...(thread.queue ?? []), { entry, model: request.model }],
      }));
      return { kind: 'queued', threadId };
    }
    const threadId = await this.startRun(entry, request.model, request.threadId);
    return { kind: 'sent', threadId };
  }

  removeQueued(threadId: string, index: number): void {
    this.updateThread(threadId, (thread) => ({ ...thread, queue: (thread.queue ?? []).filter((_, i) => i !== index) }));
  }

  editQueued(threadId: string, index: number, text: string): void {
    this.updateThread(threadId, (thread) => ({
      ...thread,
      queue: (thread.queue ?? []).map((message, i) =>
        i === index ? { ...message, entry: { ...message.entry, parts: [{ kind: 'text', value: text }] } } : message,
      ),
    }));
  }

  /** Sends a queued message into the thread's running agent as a steering note. */
  async steerNow(threadId: string, index: number): Promise<void> {
    const runId = this.snapshot.running[threadId];
    const message = this.thread(threadId)?.queue?.[index];
    const run = runId ? this.runs.get(runId) : undefined;
    if (!runId || !run || !message) return;
    this.flush();
    const agentEntry = this.entry(threadId, run.entryId);
    const note: UserEntry = {
      ...message.entry,
      steeredAt: { entryId: run.entryId, eventOffset: agentEntry?.role === 'agent' ? agentEntry.events.length : 0 },
    };
    this.updateThread(threadId, (thread) => ({ ...thread, entries: [...thread.entries, note] }));
    const text = [partsText(note.parts), ...referenceLines(note.references)].join('\n');
    try {
      await this.ports.invoke('steer_agent', { runId, message: text });
      this.updateThread(threadId, (thread) => ({
        ...thread,
        queue: (thread.queue ?? []).filter((queued) => queued !== message),
      }));
      this.setError(undefined);
    } catch (error) {
      this.updateThread(threadId, (thread) => ({
        ...thread,
        entries: thread.entries.filter((entry) => entry !== note),
      }));
      this.setError(errorText(error));
    }
  }

  async stop(threadId: string): Promise<void> {
    const runId = this.snapshot.running[threadId];
    const run = runId ? this.runs.get(runId) : undefined;
    if (!runId || !run) return;
    this.updateEntry(threadId, run.entryId, (entry) => ({ ...entry, status: 'cancelled' }));
    try {
      await this.ports.invoke('cancel_agent', { runId });
    } catch (error) {
      this.setError(errorText(error));
    }
  }

  private async startRun(entry: UserEntry, model: string | undefined, shownThreadId?: string): Promise<string> {
    const now = this.ports.now();
    const existing = shownThreadId !== undefined ? this.thread(shownThreadId) : undefined;
    const threadId = existing?.id ?? `thread-${idSuffix(now)}`;
    const title = existing?.title ?? threadTitle(entry.parts);
    const runId = makeRunId(entry.agent, new Date(now));
    const earlier = (existing?.entries ?? []).filter(
      (e): e is UserEntry => e.role === 'user' && !e.steeredAt && !isRepairRequest(e.parts),
    );
    const prompt = runPrompt({
      root: this.snapshot.workspace?.projectDir,
      runId,
      parts: entry.parts,
      references: entry.references,
      earlierRequests: earlier,
      agent: entry.agent,
    });
    const seed = { runId, agent: entry.agent, threadTitle: title, parts: entry.parts, references: entry.references };
    const agentEntry: AgentEntry = {
      id: `agent-${idSuffix(now)}`,
      role: 'agent',
      agent: entry.agent,
      runId,
      events: [],
      status: 'running',
      changedFiles: [],
      exitCode: null,
    };
    if (existing) {
      this.updateThread(threadId, (thread) => ({
        ...thread,
        updatedAt: now,
        entries: [...thread.entries, entry, agentEntry],
        queue: (thread.queue ?? []).filter((queued) => queued.entry.id !== entry.id),
      }));
    } else {
      const thread: Thread = { id: threadId, title, createdAt: now, updatedAt: now, entries: [entry, agentEntry] };
      this.setThreads([thread, ...this.snapshot.threads].slice(0, MAX_THREADS));
    }
    this.runs.set(runId, { agent: entry.agent, threadId, entryId: agentEntry.id, fullAccess: entry.fullAccess, model });
    this.update({ error: undefined, running: { ...this.snapshot.running, [threadId]: runId } });
    try {
      await this.ports.invoke('run_agent', {
        runId,
        agent: entry.agent,
        model: model ?? null,
        prompt,
        fullAccess: entry.fullAccess,
        planSeed: planSeed({ ...seed, fullAccess: entry.fullAccess }),
        commitMessage: commitMessage(seed),
      });
    } catch (error) {
      this.failStart(runId, threadId, agentEntry.id, errorText(error));
    }
    return threadId;
  }

  private failStart(runId: string, threadId: string, entryId: string, text: string): void {
    this.unregister(runId, threadId);
    this.updateEntry(threadId, entryId, (entry) => ({
      ...entry,
      status: 'failed',
      events: [...entry.events, { kind: 'error', text }],
    }));
    this.setError(text);
  }

  private unregister(runId: string, threadId: string): void {
    this.runs.delete(runId);
    if (this.snapshot.running[threadId] === runId) {
      const running = { ...this.snapshot.running };
      delete running[threadId];
      this.update({ running });
    }
  }

  // ---- Run events ----

  handleLine(line: AgentLine): void {
    if (this.current?.runId === line.runId) {
      this.deploymentLine(line.line);
      return;
    }
    const run = this.runs.get(line.runId);
    if (!run) return;
    const events = parseAgentStreamLine(run.agent, line.stream, line.line);
    const sessionId = run.sessionId === undefined ? agentSessionId(run.agent, line.stream, line.line) : undefined;
    if (sessionId) run.sessionId = sessionId;
    if (events.length === 0 && !sessionId) return;
    const key = `${run.threadId}\u0000${run.entryId}`;
    let pending = this.pendingEvents.get(key);
    if (!pending) {
      pending = { threadId: run.threadId, entryId: run.entryId, events: [] };
      this.pendingEvents.set(key, pending);
    }
    for (const event of events) pending.events.push(event);
    if (sessionId) pending.sessionId = sessionId;
    this.scheduleFlush();
  }

  handleDone(done: AgentDone): void {
    if (this.current?.runId === done.runId) {
      this.deploymentDone(done);
      return;
    }
    const run = this.runs.get(done.runId);
    if (!run) return;
    // Nothing due starts until the run's deployments are queued.
    this.evaluating = true;
    try {
      this.finishRun(run, done);
    } finally {
      this.evaluating = false;
    }
    this.evaluate();
  }

  private finishRun(run: RegisteredRun, done: AgentDone): void {
    this.flush();
    this.unregister(done.runId, run.threadId);
    this.updateEntry(run.threadId, run.entryId, (entry) => {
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
    });
    if (run.repair) this.repairEnded(run.repair, done);
    else if (done.code === 0 && done.commit && !done.commitError) this.queueDeployments(run, done.changedFiles);
  }

  private queueUpdate(threadId: string, entryId: string, apply: (entry: AgentEntry) => AgentEntry): void {
    const key = `${threadId}\u0000${entryId}`;
    const list = this.pending.get(key);
    if (list) list.push({ threadId, entryId, apply });
    else this.pending.set(key, [{ threadId, entryId, apply }]);
    this.scheduleFlush();
  }

  // Streamed lines are applied in batches: a render for every line would hold
  // the window longer than the stream gives it.
  private scheduleFlush(): void {
    this.cancelFlush ??= this.ports.setTimer(() => this.flush(), FLUSH_MS);
  }

  /** Applies the batched event updates at once. */
  flush(): void {
    this.cancelFlush?.();
    this.cancelFlush = undefined;
    const streamed = [...this.pendingEvents.values()];
    this.pendingEvents.clear();
    for (const { threadId, entryId, events, sessionId } of streamed) {
      this.updateEntry(threadId, entryId, (entry) => ({
        ...entry,
        events: events.length > 0 ? entry.events.concat(events) : entry.events,
        sessionId: sessionId ?? entry.sessionId,
      }));
    }
    if (this.pending.size === 0) return;
    const updates = [...this.pending.values()];
    this.pending.clear();
    for (const list of updates) {
      const { threadId, entryId } = list[0]!;
      this.updateEntry(threadId, entryId, (entry) => list.reduce((next, update) => update.apply(next), entry));
    }
  }

  // ---- Deployments ----

  private deploymentBusy(): boolean {
    return this.current !== undefined || this.queue.length > 0 || this.relaunch !== undefined || this.restarting;
  }

  private queueDeployments(run: RegisteredRun, changedFiles: string[]): void {
    deploymentsFor(changedFiles).forEach((deployment, index) => {
      let entryId = run.entryId;
      if (index > 0) {
        entryId = `agent-${idSuffix(this.ports.now())}`;
        const carrier: AgentEntry = {
          id: entryId,
          role: 'agent',
          agent: run.agent,
          events: [],
          status: 'done',
          changedFiles: [],
          exitCode: null,
        };
        this.updateThread(run.threadId, (thread) => ({ ...thread, entries: [...thread.entries, carrier] }));
      }
      this.queue.push({
        ...deployment,
        threadId: run.threadId,
        entryId,
        agent: run.agent,
        fullAccess: run.fullAccess,
        model: run.model,
      });
    });
    this.publishDeploymentState();
  }

  /** Starts a failed build again, at once, without its earlier failure. */
  retry(threadId: string, entryId: string): void {
    const entry = this.entry(threadId, entryId);
    if (entry?.role !== 'agent' || !entry.build) return;
    void this.startJob({
      kind: entry.build.kind === 'frontend' ? 'native' : entry.build.kind,
      install: true,
      threadId,
      entryId,
      agent: entry.agent,
      fullAccess: this.accessBefore(threadId, entryId),
    });
  }

  private async startJob(job: DeploymentJob): Promise<void> {
    const runId = makeRunId(job.agent, new Date(this.ports.now()));
    this.current = { job, runId, lines: [] };
    this.setBuild(job, { kind: job.kind, status: 'running', lines: [], failure: job.failure });
    this.publishDeploymentState();
    try {
      if (job.kind === 'native') await this.ports.invoke('rebuild_native', { runId, install: job.install });
      else await this.ports.invoke('deploy_mobile', { runId, native: job.kind === 'mobile-native' });
    } catch (error) {
      if (this.current?.runId !== runId) return;
      this.current = undefined;
      this.publishDeploymentState();
      await this.repair(job, [errorText(error)]);
      this.evaluate();
    }
  }

  private deploymentLine(line: string): void {
    const current = this.current!;
    current.lines = keepLastLines([...current.lines, line]);
    const { threadId, entryId } = current.job;
    this.queueUpdate(threadId, entryId, (entry) =>
      entry.build ? { ...entry, build: { ...entry.build, lines: keepLastLines([...entry.build.lines, line]) } } : entry,
    );
  }

  private deploymentDone(done: AgentDone): void {
    this.flush();
    const { job, lines: collected } = this.current!;
    this.current = undefined;
    this.publishDeploymentState();
    const lines = done.error ? [...collected, done.error] : collected;
    if (!(done.code === 0 && done.error === null)) {
      void this.repair(job, lines.length > 0 ? lines : [`Deployment exited with code ${done.code}.`]).then(() =>
        this.evaluate(),
      );
      return;
    }
    const version = job.kind === 'native' ? installedVersion(lines) : undefined;
    if (job.kind === 'native' && !version) {
      void this.repair(job, [...lines, NO_VERSION]).then(() => this.evaluate());
      return;
    }
    this.setBuild(job, {
      kind: job.kind,
      status: version ? 'installed' : 'done',
      version,
      lines,
      failure: job.failure,
    });
    if (version) this.relaunch = { job, version };
    this.publishDeploymentState();
    this.evaluate();
  }

  private async doRelaunch(): Promise<void> {
    const { job, version } = this.relaunch!;
    this.relaunch = undefined;
    this.restarting = true;
    this.publishDeploymentState();
    this.ports.reopenOnLoad();
    this.saveNow();
    try {
      await this.ports.invoke('restart_app', { version });
    } catch (error) {
      this.restarting = false;
      this.publishDeploymentState();
      await this.repair(job, [errorText(error)]);
      this.evaluate();
    }
  }

  private receiveWorkspace(workspace: AgentWorkspace): void {
    this.update({ workspace });
    let mismatch: { job: DeploymentJob; line: string } | undefined;
    for (const thread of this.snapshot.threads) {
      for (const entry of thread.entries) {
        if (entry.role !== 'agent' || entry.build?.status !== 'installed') continue;
        const build = entry.build;
        const expected = build.version ?? '';
        const matches = expected === workspace.version;
        const line = matches ? `Running Brivet ${expected}` : mismatchLine(expected, workspace.version);
        this.updateEntry(thread.id, entry.id, (e) => ({
          ...e,
          build: { ...build, status: matches ? 'done' : 'failed', lines: [...build.lines, line] },
        }));
        mismatch ??= matches
          ? undefined
          : {
              job: {
                kind: 'native',
                install: false,
                threadId: thread.id,
                entryId: entry.id,
                agent: entry.agent,
                fullAccess: this.accessBefore(thread.id, entry.id),
                failure: build.failure,
              },
              line: workspace.launchFailure ?? line,
            };
      }
    }
    if (mismatch) void this.repair(mismatch.job, [mismatch.line]);
  }

  private async repair(job: DeploymentJob, lines: string[]): Promise<void> {
    const failure = failureText(lines);
    const build = this.entry(job.threadId, job.entryId);
    const buildOf = (status: Build['status'], shown: string[]): Build => ({
      ...(build?.role === 'agent' && build.build ? build.build : { kind: job.kind }),
      kind: job.kind,
      status,
      lines: keepLastLines(shown),
      failure: job.failure,
    });
    if (job.retriedWithoutChanges || job.failure === failure || (job.repairs ?? 0) >= MAX_REPAIRS) {
      this.setBuild(job, buildOf('failed', [...lines, GIVE_UP]));
      return;
    }
    const thread = this.thread(job.threadId);
    if (!thread) return;
    const title = repairTitle(job.kind);
    const titleParts: Part[] = [{ kind: 'text', value: title }];
    // The person's own request, not the title of an earlier repair.
    const lastRequest = [...thread.entries]
      .reverse()
      .find((entry): entry is UserEntry => entry.role === 'user' && !isRepairRequest(entry.parts));
    const now = this.ports.now();
    const runId = makeRunId(job.agent, new Date(now));
    const entryId = `agent-${idSuffix(now)}`;
    const prompt = runPrompt({
      root: this.snapshot.workspace?.projectDir,
      runId,
      parts: [
        { kind: 'text', value: repairRequest(job.kind, lastRequest ? partsText(lastRequest.parts) : '', failure) },
      ],
      references: [],
      earlierRequests: [],
      agent: job.agent,
    });
    const seed = { runId, agent: job.agent, threadTitle: title, parts: titleParts, references: [] };
    this.runs.set(runId, {
      agent: job.agent,
      threadId: job.threadId,
      entryId,
      fullAccess: job.fullAccess,
      model: job.model,
      repair: { job, failure },
    });
    this.update({ running: { ...this.snapshot.running, [job.threadId]: runId } });
    this.setBuild(job, buildOf('repairing', lines));
    // The transcript says what the run below it is for, as for a request the person sent.
    const repairRequestEntry: UserEntry = {
      id: `user-${idSuffix(now)}`,
      role: 'user',
      parts: titleParts,
      references: [],
      agent: job.agent,
      fullAccess: job.fullAccess,
    };
    const repairEntry: AgentEntry = {
      id: entryId,
      role: 'agent',
      agent: job.agent,
      runId,
      events: [],
      status: 'running',
      changedFiles: [],
      exitCode: null,
    };
    this.updateThread(job.threadId, (t) => ({
      ...t,
      updatedAt: now,
      entries: [...t.entries, repairRequestEntry, repairEntry],
    }));
    try {
      await this.ports.invoke('run_agent', {
        runId,
        agent: job.agent,
        model: job.model ?? null,
        prompt,
        fullAccess: job.fullAccess,
        planSeed: planSeed({ ...seed, fullAccess: job.fullAccess }),
        commitMessage: commitMessage(seed),
      });
    } catch (error) {
      const text = errorText(error);
      this.failStart(runId, job.threadId, entryId, text);
      this.setBuild(job, buildOf('failed', [...lines, text]));
    }
  }

  private repairEnded(repair: { job: DeploymentJob; failure: string }, done: AgentDone): void {
    const { job, failure } = repair;
    const entry = this.entry(job.threadId, job.entryId);
    const lines = entry?.role === 'agent' && entry.build ? entry.build.lines : [];
    if (done.code === 0 && !done.commitError) {
      const derived = deploymentsFor(done.changedFiles);
      const kind = job.kind === 'ota' && derived.some((d) => d.kind === 'mobile-native') ? 'mobile-native' : job.kind;
      this.queue.unshift({
        ...job,
        kind,
        failure,
        install: job.install || derived.some((d) => d.kind === kind && d.install),
        retriedWithoutChanges: !done.commit,
        repairs: (job.repairs ?? 0) + 1,
      });
      this.publishDeploymentState();
      return;
    }
    const reason = done.commitError ?? done.error ?? REPAIR_UNFINISHED;
    this.setBuild(job, {
      kind: job.kind,
      status: 'failed',
      lines: keepLastLines([...lines, reason]),
      failure: job.failure,
    });
  }

  /** Starts what is due: queued messages of idle threads, then deployments, then a pending relaunch. */
  private evaluate(): void {
    if (this.evaluating) return;
    this.evaluating = true;
    try {
      if (!this.deploymentBusy()) {
        for (const thread of this.snapshot.threads) {
          const first = thread.queue?.[0];
          if (first && !this.snapshot.running[thread.id]) void this.startRun(first.entry, first.model, thread.id);
        }
      }
      if (this.runs.size > 0 || this.current || this.restarting) return;
      const job = this.queue.shift();
      if (job) void this.startJob(job);
      else if (this.relaunch) void this.doRelaunch();
    } finally {
      this.evaluating = false;
    }
  }

  /** Whether the retry of a failed build may start now. */
  canRetry(): boolean {
    return this.runs.size === 0 && this.current === undefined;
  }

  private publishDeploymentState(): void {
    this.update({ deploymentBusy: this.deploymentBusy(), deploymentRunning: this.current !== undefined });
  }

  // ---- Threads ----

  thread(threadId: string): Thread | undefined {
    return this.snapshot.threads.find((thread) => thread.id === threadId);
  }

  private entry(threadId: string, entryId: string): Entry | undefined {
    return this.thread(threadId)?.entries.find((entry) => entry.id === entryId);
  }

  /** The access of the nearest user entry before an agent entry: limited when there is none. */
  private accessBefore(threadId: string, entryId: string): boolean {
    const entries = this.thread(threadId)?.entries ?? [];
    const index = entries.findIndex((entry) => entry.id === entryId);
    for (let i = index - 1; i >= 0; i -= 1) {
      const entry = entries[i]!;
      if (entry.role === 'user') return entry.fullAccess;
    }
    return false;
  }

  private setBuild(job: DeploymentJob, build: Build): void {
    this.updateEntry(job.threadId, job.entryId, (entry) => ({ ...entry, build }));
  }

  private updateEntry(threadId: string, entryId: string, apply: (entry: AgentEntry) => AgentEntry): void {
    this.updateThread(threadId, (thread) => ({
      ...thread,
      entries: thread.entries.map((entry) => (entry.id === entryId && entry.role === 'agent' ? apply(entry) : entry)),
    }));
  }

  private updateThread(threadId: string, apply: (thread: Thread) => Thread): void {
    this.setThreads(this.snapshot.threads.map((thread) => (thread.id === threadId ? apply(thread) : thread)));
  }

  private setThreads(threads: Thread[]): void {
    this.update({ threads });
    this.cancelSave?.();
    this.cancelSave = this.ports.setTimer(() => this.saveNow(), 500);
    this.evaluate();
  }

  /** Writes the threads at once (when the page is hidden, before a relaunch). */
  saveNow(): void {
    // Lines still waiting for their batch are part of what is kept.
    this.flush();
    this.cancelSave?.();
    this.cancelSave = undefined;
    if (!this.ports.saveThreads(this.snapshot.threads.slice(0, MAX_THREADS))) this.setError(SAVE_FAILED);
  }

  private update(patch: Partial<PanelSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of this.listeners) listener();
  }
}

export { DEPLOYMENT_LABELS };
