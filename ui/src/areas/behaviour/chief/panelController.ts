// The Chief of Staff panel's conversation and deployments, independent of the
// page: requests become coding-agent runs, a busy thread queues them, the
// run's lines fold into its entry, a committed run is deployed, and a failed
// deployment is handed back to an agent to repair before it is retried. Each
// job lives in a module of its own; this one puts them together and decides
// what starts next.
import type { AgentDone, AgentLine, AgentWorkspace } from '../../../native/nativeRecords';
import type { invoke as nativeInvoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import { StreamBatches } from './panelBatches';
import { DEPLOYMENT_LABELS } from './panelDeployments';
import { DeploymentQueue } from './panelDeploymentQueue';
import { QueuedMessages } from './panelQueue';
import { AgentRuns } from './panelRuns';
import { PanelStore, type PanelSnapshot } from './panelStore';
import {
  idSuffix,
  partsAreBlank,
  type AgentEntry,
  type ElementReference,
  type Part,
  type PanelAgent,
  type Thread,
  type UserEntry,
} from './panelThreads';
import { errorMessage } from '../../../kit/errorMessage';

export type { DeploymentJob } from './panelDeployments';
export { SAVE_FAILED, type PanelSnapshot } from './panelStore';

export const NEEDS_DESKTOP =
  'The Chief of Staff panel runs coding agents only in the Brivet desktop app. Start it with `make run` to use it while developing.';
export const WAIT_FOR_DEPLOYMENT = 'Wait for Brivet to finish deploying before starting a new chat.';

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

export class PanelController {
  private readonly store: PanelStore;
  private readonly batches: StreamBatches;
  private readonly runs: AgentRuns;
  private readonly queued: QueuedMessages;
  private readonly deployments: DeploymentQueue;
  private evaluating = false;
  readonly subscribe: (listener: () => void) => () => void;
  readonly getSnapshot: () => PanelSnapshot;

  constructor(
    threads: Thread[],
    private readonly ports: PanelPorts,
    /** Runs the stored threads still called running: their entries now say interrupted. */
    private readonly leftRunning: readonly string[] = [],
  ) {
    this.store = new PanelStore(threads, ports, {
      threadsChanged: () => this.evaluate(),
      beforeSave: () => this.batches.flush(),
    });
    this.batches = new StreamBatches(ports, (threadId, entryId, apply) =>
      this.store.updateEntry(threadId, entryId, apply),
    );
    this.runs = new AgentRuns(this.store, this.batches, ports);
    this.queued = new QueuedMessages(this.store, this.runs, this.batches, ports.invoke);
    this.deployments = new DeploymentQueue(this.store, this.runs, this.batches, ports, () => this.evaluate());
    this.subscribe = this.store.subscribe;
    this.getSnapshot = this.store.getSnapshot;
  }

  /**
   * Stops the runs a reload interrupted, then asks for the workspace
   * information, naming the release a relaunch should have brought up.
   */
  async start(): Promise<void> {
    if (!this.ports.desktop) return;
    // An entry that says interrupted must not have an agent still editing the checkout behind it.
    const stops = this.leftRunning.map((runId) =>
      this.ports.invoke('cancel_agent', { runId }).catch((error: unknown) => this.setError(errorMessage(error))),
    );
    const installed = this.store
      .getSnapshot()
      .threads.flatMap((thread) => thread.entries)
      .find((entry): entry is AgentEntry => entry.role === 'agent' && entry.build?.status === 'installed');
    const expectedVersion = installed?.build?.version;
    await Promise.all([...stops, this.refreshWorkspace(expectedVersion ? { expectedVersion } : {})]);
  }

  async refreshWorkspace(args: { expectedVersion?: string } = {}): Promise<void> {
    try {
      this.receiveWorkspace(await this.ports.invoke('agent_workspace', args));
    } catch (error) {
      this.setError(errorMessage(error));
    }
  }

  private receiveWorkspace(workspace: AgentWorkspace): void {
    this.store.update({ workspace });
    this.deployments.receiveWorkspace(workspace);
  }

  isInstalled(agent: PanelAgent): boolean {
    const workspace = this.store.getSnapshot().workspace;
    if (!workspace) return true;
    return (agent === 'codex' ? workspace.codexPath : workspace.claudePath) !== null;
  }

  setError(error: string | undefined): void {
    this.store.setError(error);
  }

  // ---- Requests ----

  async send(request: Request): Promise<SendOutcome> {
    if (partsAreBlank(request.parts)) return { kind: 'empty' };
    if (!this.ports.desktop) {
      this.setError(NEEDS_DESKTOP);
      return { kind: 'refused' };
    }
    if (!this.isInstalled(request.agent)) return { kind: 'not-installed' };
    const busy = this.deployments.busy();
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
    if (request.threadId !== undefined && (busy || this.store.getSnapshot().running[request.threadId])) {
      this.queued.add(request.threadId, entry, request.model);
      return { kind: 'queued', threadId: request.threadId };
    }
    const threadId = await this.runs.startRun(entry, request.model, request.threadId);
    return { kind: 'sent', threadId };
  }

  removeQueued(threadId: string, index: number): void {
    this.queued.remove(threadId, index);
  }

  editQueued(threadId: string, index: number, text: string): void {
    this.queued.edit(threadId, index, text);
  }

  /** Sends a queued message into the thread's running agent as a steering note. */
  steerNow(threadId: string, index: number): Promise<void> {
    return this.queued.steerNow(threadId, index);
  }

  stop(threadId: string): Promise<void> {
    return this.runs.stop(threadId);
  }

  // ---- Run events ----

  handleLine(line: AgentLine): void {
    if (this.deployments.owns(line.runId)) this.deployments.line(line.line);
    else this.runs.streamLine(line);
  }

  handleDone(done: AgentDone): void {
    if (this.deployments.owns(done.runId)) {
      this.deployments.done(done);
      return;
    }
    const run = this.runs.get(done.runId);
    if (!run) return;
    // Nothing due starts until the run's deployments are queued.
    this.evaluating = true;
    try {
      this.runs.finish(run, done);
      if (run.repair) this.deployments.repairEnded(run.repair, done);
      else if (done.code === 0 && done.commit && !done.commitError) this.deployments.queueFor(run, done.changedFiles);
    } finally {
      this.evaluating = false;
    }
    this.evaluate();
  }

  /** Applies the batched event updates at once. */
  flush(): void {
    this.batches.flush();
  }

  // ---- Deployments ----

  /** Starts a failed build again, at once, without its earlier failure. */
  retry(threadId: string, entryId: string): void {
    this.deployments.retry(threadId, entryId);
  }

  /** Whether the retry of a failed build may start now. */
  canRetry(): boolean {
    return this.runs.size === 0 && !this.deployments.running();
  }

  /** Starts what is due: queued messages of idle threads, then deployments, then a pending relaunch. */
  private evaluate(): void {
    if (this.evaluating) return;
    this.evaluating = true;
    try {
      if (!this.deployments.busy()) this.queued.startDue();
      if (this.runs.size > 0 || this.deployments.holding()) return;
      this.deployments.startNext();
    } finally {
      this.evaluating = false;
    }
  }

  // ---- Threads ----

  thread(threadId: string): Thread | undefined {
    return this.store.thread(threadId);
  }

  /** Writes the threads at once (when the page is hidden, before a relaunch). */
  saveNow(): void {
    this.store.saveNow();
  }
}

export { DEPLOYMENT_LABELS };
