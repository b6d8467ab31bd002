// The panel's deployments: a committed run queues what its changes call for,
// one deployment runs at a time, a confirmed desktop install relaunches the
// app, and a failure is handed back to an agent to repair before it is retried.
import type { AgentDone, AgentWorkspace } from '../../../native/nativeRecords';
import type { invoke as nativeInvoke } from '../../../native';
import type { StreamBatches } from './panelBatches';
import {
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
  type DeploymentJob,
} from './panelDeployments';
import { makeRunId, runPrompt } from './panelPrompts';
import { runningEntry, type AgentRuns, type RegisteredRun } from './panelRuns';
import type { PanelStore } from './panelStore';
import { idSuffix, partsText, type AgentEntry, type Build, type Part, type UserEntry } from './panelThreads';
import { errorMessage } from '../../../kit/errorMessage';

export interface DeploymentPorts {
  invoke: typeof nativeInvoke;
  /** Marks the panel to open again when the page loads (before a relaunch). */
  reopenOnLoad(): void;
  now(): number;
}

export class DeploymentQueue {
  private queue: DeploymentJob[] = [];
  private current?: { job: DeploymentJob; runId: string; lines: string[] };
  private relaunch?: { job: DeploymentJob; version: string };
  private restarting = false;

  constructor(
    private readonly store: PanelStore,
    private readonly runs: AgentRuns,
    private readonly batches: StreamBatches,
    private readonly ports: DeploymentPorts,
    /** Starts what is due once a deployment step has settled. */
    private readonly evaluate: () => void,
  ) {}

  /** Whether a deployment is queued, running or relaunching the app. */
  busy(): boolean {
    return this.current !== undefined || this.queue.length > 0 || this.relaunch !== undefined || this.restarting;
  }

  /** Whether a deployment step holds the queue: running, or restarting the app. */
  holding(): boolean {
    return this.current !== undefined || this.restarting;
  }

  running(): boolean {
    return this.current !== undefined;
  }

  owns(runId: string): boolean {
    return this.current?.runId === runId;
  }

  /** Starts the next deployment, or the relaunch once none is left. */
  startNext(): void {
    const job = this.queue.shift();
    if (job) void this.startJob(job);
    else if (this.relaunch) void this.doRelaunch();
  }

  queueFor(run: RegisteredRun, changedFiles: string[]): void {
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
        this.store.updateThread(run.threadId, (thread) => ({ ...thread, entries: [...thread.entries, carrier] }));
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
    this.publish();
  }

  /** Starts a failed build again, at once, without its earlier failure. */
  retry(threadId: string, entryId: string): void {
    const entry = this.store.entry(threadId, entryId);
    if (entry?.role !== 'agent' || !entry.build) return;
    void this.startJob({
      kind: entry.build.kind === 'frontend' ? 'native' : entry.build.kind,
      install: true,
      threadId,
      entryId,
      agent: entry.agent,
      fullAccess: this.store.accessBefore(threadId, entryId),
    });
  }

  private async startJob(job: DeploymentJob): Promise<void> {
    const runId = makeRunId(job.agent, new Date(this.ports.now()));
    this.current = { job, runId, lines: [] };
    this.store.setBuild(job, { kind: job.kind, status: 'running', lines: [], failure: job.failure });
    this.publish();
    try {
      if (job.kind === 'native') await this.ports.invoke('rebuild_native', { runId, install: job.install });
      else await this.ports.invoke('deploy_mobile', { runId, native: job.kind === 'mobile-native' });
    } catch (error) {
      if (this.current?.runId !== runId) return;
      this.current = undefined;
      this.publish();
      await this.repair(job, [errorMessage(error)]);
      this.evaluate();
    }
  }

  /** A line of the running deployment's output. */
  line(line: string): void {
    const current = this.current!;
    current.lines = keepLastLines([...current.lines, line]);
    const { threadId, entryId } = current.job;
    this.batches.addUpdate(threadId, entryId, (entry) =>
      entry.build ? { ...entry, build: { ...entry.build, lines: keepLastLines([...entry.build.lines, line]) } } : entry,
    );
  }

  /** The running deployment ended. */
  done(done: AgentDone): void {
    this.batches.flush();
    const { job, lines: collected } = this.current!;
    this.current = undefined;
    this.publish();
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
    this.store.setBuild(job, {
      kind: job.kind,
      status: version ? 'installed' : 'done',
      version,
      lines,
      failure: job.failure,
    });
    if (version) this.relaunch = { job, version };
    this.publish();
    this.evaluate();
  }

  private async doRelaunch(): Promise<void> {
    const { job, version } = this.relaunch!;
    this.relaunch = undefined;
    this.restarting = true;
    this.publish();
    this.ports.reopenOnLoad();
    this.store.saveNow();
    try {
      await this.ports.invoke('restart_app', { version });
    } catch (error) {
      this.restarting = false;
      this.publish();
      await this.repair(job, [errorMessage(error)]);
      this.evaluate();
    }
  }

  /** Settles the builds a relaunch installed against the version now running, and repairs a mismatch. */
  receiveWorkspace(workspace: AgentWorkspace): void {
    let mismatch: { job: DeploymentJob; line: string } | undefined;
    for (const thread of this.store.getSnapshot().threads) {
      for (const entry of thread.entries) {
        if (entry.role !== 'agent' || entry.build?.status !== 'installed') continue;
        const build = entry.build;
        const expected = build.version ?? '';
        const matches = expected === workspace.version;
        const line = matches ? `Running Brivet ${expected}` : mismatchLine(expected, workspace.version);
        this.store.updateEntry(thread.id, entry.id, (e) => ({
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
                fullAccess: this.store.accessBefore(thread.id, entry.id),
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
    const build = this.store.entry(job.threadId, job.entryId);
    const buildOf = (status: Build['status'], shown: string[]): Build => ({
      ...(build?.role === 'agent' && build.build ? build.build : { kind: job.kind }),
      kind: job.kind,
      status,
      lines: keepLastLines(shown),
      failure: job.failure,
    });
    if (job.retriedWithoutChanges || job.failure === failure || (job.repairs ?? 0) >= MAX_REPAIRS) {
      this.store.setBuild(job, buildOf('failed', [...lines, GIVE_UP]));
      return;
    }
    const thread = this.store.thread(job.threadId);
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
      root: this.store.getSnapshot().workspace?.projectDir,
      runId,
      parts: [
        { kind: 'text', value: repairRequest(job.kind, lastRequest ? partsText(lastRequest.parts) : '', failure) },
      ],
      references: [],
      earlierRequests: [],
      agent: job.agent,
    });
    this.runs.register(runId, {
      agent: job.agent,
      threadId: job.threadId,
      entryId,
      fullAccess: job.fullAccess,
      model: job.model,
      repair: { job, failure },
    });
    this.store.setBuild(job, buildOf('repairing', lines));
    // The transcript says what the run below it is for, as for a request the person sent.
    const repairRequestEntry: UserEntry = {
      id: `user-${idSuffix(now)}`,
      role: 'user',
      parts: titleParts,
      references: [],
      agent: job.agent,
      fullAccess: job.fullAccess,
    };
    this.store.updateThread(job.threadId, (t) => ({
      ...t,
      updatedAt: now,
      entries: [...t.entries, repairRequestEntry, runningEntry(entryId, job.agent, runId)],
    }));
    const text = await this.runs.launch(runId, {
      agent: job.agent,
      model: job.model,
      fullAccess: job.fullAccess,
      prompt,
      threadTitle: title,
      parts: titleParts,
      references: [],
    });
    if (text === undefined) return;
    this.runs.failStart(runId, job.threadId, entryId, text);
    this.store.setBuild(job, buildOf('failed', [...lines, text]));
  }

  /** A repair run ended: its deployment goes first in the queue again, or the build fails. */
  repairEnded(repair: { job: DeploymentJob; failure: string }, done: AgentDone): void {
    const { job, failure } = repair;
    const entry = this.store.entry(job.threadId, job.entryId);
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
      this.publish();
      return;
    }
    const reason = done.commitError ?? done.error ?? REPAIR_UNFINISHED;
    this.store.setBuild(job, {
      kind: job.kind,
      status: 'failed',
      lines: keepLastLines([...lines, reason]),
      failure: job.failure,
    });
  }

  private publish(): void {
    this.store.update({ deploymentBusy: this.busy(), deploymentRunning: this.current !== undefined });
  }
}
