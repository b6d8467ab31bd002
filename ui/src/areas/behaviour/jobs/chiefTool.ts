// The supervisor tools as the conversation engine runs them for the Chief of
// Staff. Each call checks the owner's request, validates the request again,
// and re-checks the appointment and memberships against a fresh workspace
// snapshot before it reads or changes anything; the turn's signal is checked
// before every change.
import { canUseSupervisorTools } from './supervisorEligibility';
import { configuredCodingTools } from '../coding/codingTools';
import { throwIfAborted } from '../../../kit/stopping';
import type { ConversationContext, ConversationEvent } from '../../data/conversations/types';
import type { LocalChatMessage } from '../../data/journal/records';
import type { RuntimeEventRecord } from '../../data/journal/runtimeEvents';
import type { ChatScope } from '../../data/journal/records';
import type { CodingAgent } from '../../../native/nativeRecords';
import type { ProjectChange, ProjectContext, Projects } from '../../../native/projectRecords';
import type { UsageContext, UsagePermit, UsageRequest } from '../../../native/records/usage';
import type {
  OrganizationToolContext,
  OrganizationToolRequest,
  OrganizationToolResult,
} from '../../data/workspace/orgchart/organizationTool';
import { isHierarchicalManager } from '../../data/workspace/rules';
import { sameScope } from '../../data/workspace/scope';
import { conversationContext } from '../../data/conversations/conversationContext';
import type { BrivetConfiguration, Conversation, DerivedWorkspaceSnapshot } from '../../data/workspace/types';
import type { ChiefJobDiagnostics, JobCalls, JobRequestBase, NativeChiefJob } from './jobCommands';
import { mentionedProjectIds } from './projectMentions';
import { normalizeSessionUrl, ownerSuppliedSessionUrl } from './sessionUrls';
import { isOrganizationRequest, validateSupervisorToolRequest, type SupervisorToolRequest } from './supervisorRequests';

/** Everything the executor reaches outside itself. */
export interface ChiefToolHost {
  /** Whether the project and job tools run here; the organization tools run everywhere. */
  nativeTools(): boolean;
  snapshot(): Promise<DerivedWorkspaceSnapshot>;
  loadProjects(scope: ChatScope): Promise<Projects>;
  changeProjects(scope: ChatScope, change: ProjectChange): Promise<unknown>;
  projectContext(scope: ChatScope, brivetId: string, projectIds: string[]): Promise<ProjectContext[]>;
  runtimeEvents(scope: ChatScope): Promise<RuntimeEventRecord[]>;
  jobs: JobCalls;
  withUsagePermit<T>(
    context: UsageContext,
    request: UsageRequest,
    run: (permit: UsagePermit | null) => Promise<T>,
  ): Promise<T>;
  organization(request: OrganizationToolRequest, context: OrganizationToolContext): Promise<OrganizationToolResult>;
  projectsChanged(): void;
  randomId(): string;
}

/** A job as the context tool lists it. */
export interface JobSummary {
  id: string;
  status: NativeChiefJob['status'];
  attempt: number;
  agent: string;
  model?: string;
  base: string | null;
  request: string;
  task?: string;
  result?: string;
  time: string;
}

/** What the supervisor tools read, each tool its own record; it goes to the model as it is. */
export type SupervisorReadData =
  | {
      reports: { id: string; name: string; handle: string }[];
      projects: { id: string; name: string }[];
      jobs: JobSummary[];
    }
  | {
      brivet: string;
      soul: string;
      brain: BrivetConfiguration['brain'];
      projects: ProjectContext[];
      runtime: RuntimeEventRecord[];
    }
  | {
      brivetId: string;
      brivet: string;
      projectId: string;
      project: string;
      assigned: true;
      briefSaved: boolean;
      verifiedProject: ProjectContext;
    }
  | { linked: true; projectId: string; linkId: string; title: string; provider: string; reference: string }
  | ChiefJobDiagnostics
  | NativeChiefJob;

/** A read, or a change the turn needs to know nothing more about. */
export interface SupervisorRead {
  data: SupervisorReadData;
}

/** A coding job was queued: the turn ends with the job's status, and the job reports its result later. */
export interface QueuedChiefJob {
  data: NativeChiefJob;
  job: NativeChiefJob;
}

/** One supervisor tool's answer: `data` is what the model reads next. */
export type SupervisorToolResult = SupervisorRead | QueuedChiefJob | OrganizationToolResult;

const NOT_ELIGIBLE = 'Supervisor tools require an owner request to the current Chief of Staff.';
const DESKTOP_ONLY = 'This supervisor tool requires the desktop app.';
const CHANGED = 'The Chief of Staff appointment, membership or workspace changed.';
const NO_PROJECT = 'The project no longer exists.';
const NOT_A_REPORT = 'Choose a Brivet that reports to this Chief of Staff.';
const SUMMARY_CHARACTERS = 1_500;
const CONTEXT_MESSAGES = 10;
const CONTEXT_CHARACTERS = 500;
const LISTED_JOBS = 20;
const RUNTIME_EVENTS = 8;

/** The messages up to and including the event's own message: later ones cannot authorise it. */
function historyUpTo(history: readonly LocalChatMessage[], messageId: string): LocalChatMessage[] {
  const index = history.findIndex((message) => message.id === messageId);
  return index === -1 ? [...history] : history.slice(0, index + 1);
}

interface Checked {
  chief: BrivetConfiguration;
  conversation: Conversation;
  scope: ChatScope;
  snapshot: DerivedWorkspaceSnapshot;
}

/** Throws unless the snapshot still has this chief, conversation and scope, and the owner's request still grants the tools. */
function recheck(
  snapshot: DerivedWorkspaceSnapshot,
  context: ConversationContext,
  brivetId: string,
  event: ConversationEvent,
  cut: readonly LocalChatMessage[],
  signal: AbortSignal,
): Checked {
  throwIfAborted(signal);
  const chief = snapshot.brivets.find((candidate) => candidate.id === brivetId);
  const conversation = snapshot.conversations.find((candidate) => candidate.id === context.conversation.id);
  const saved = conversation && conversationContext(snapshot, conversation);
  if (!chief || !conversation || !saved || !sameScope(saved.scope, context.scope)) throw new Error(CHANGED);
  if (!canUseSupervisorTools(saved, chief, event, cut)) throw new Error(CHANGED);
  return { chief, conversation, scope: saved.scope, snapshot };
}

function leading(text: string | null | undefined, count: number): string | undefined {
  return typeof text === 'string' ? text.slice(0, count) : undefined;
}

function jobSummary(job: NativeChiefJob, request: LocalChatMessage | undefined): JobSummary {
  const task = leading(job.task, SUMMARY_CHARACTERS);
  const result = leading(job.result, SUMMARY_CHARACTERS);
  return {
    id: job.id,
    status: job.status,
    attempt: job.attempt,
    agent: job.agent ?? 'codex',
    ...(job.model ? { model: job.model } : {}),
    base: job.base ?? null,
    request: leading(request?.body, SUMMARY_CHARACTERS) ?? '',
    ...(task !== undefined ? { task } : {}),
    ...(result !== undefined ? { result } : {}),
    time: request?.createdAt ?? '',
  };
}

interface Call {
  host: ChiefToolHost;
  request: SupervisorToolRequest;
  checked: Checked;
  event: ConversationEvent;
  cut: LocalChatMessage[];
  base: JobRequestBase;
  signal: AbortSignal;
}

async function contextTool({ host, checked, cut, base }: Call): Promise<SupervisorRead> {
  const { chief, snapshot, scope } = checked;
  const [projects, jobs] = await Promise.all([host.loadProjects(scope), host.jobs.list(scope, base.conversationId)]);
  const live = new Map(cut.filter((message) => message.deleted !== true).map((message) => [message.id, message]));
  const summaries = jobs
    .filter((job) => job.chiefId === chief.id && live.has(job.sourceId))
    .map((job) => jobSummary(job, live.get(job.sourceId)))
    .sort((a, b) => (a.time < b.time ? 1 : a.time > b.time ? -1 : 0))
    .slice(0, LISTED_JOBS);
  return {
    data: {
      reports: snapshot.brivets
        .filter((brivet) => brivet.id !== chief.id && isHierarchicalManager(snapshot.orgChart, chief.id, brivet.id))
        .map((brivet) => ({ id: brivet.id, name: brivet.displayName, handle: brivet.handle })),
      projects: projects.projects.map((project) => ({ id: project.id, name: project.name })),
      jobs: summaries,
    },
  };
}

/** The report named by the request, and the scope's projects, with the given project checked. */
async function reportAndProjects(call: Call) {
  const { host, request, checked } = call;
  const report = checked.snapshot.brivets.find((brivet) => brivet.id === request.brivetId);
  if (
    !report ||
    report.id === checked.chief.id ||
    !isHierarchicalManager(checked.snapshot.orgChart, checked.chief.id, report.id)
  ) {
    throw new Error(NOT_A_REPORT);
  }
  const projects = await host.loadProjects(checked.scope);
  const project =
    request.projectId === undefined
      ? undefined
      : projects.projects.find((candidate) => candidate.id === request.projectId);
  if (request.projectId !== undefined && !project) throw new Error(NO_PROJECT);
  return { report, projects, project };
}

async function assignReport(call: Call): Promise<SupervisorRead> {
  const { host, checked, signal } = call;
  const { report, project } = await reportAndProjects(call);
  throwIfAborted(signal);
  await host.changeProjects(checked.scope, {
    kind: 'assignBrivet',
    projectId: project!.id,
    brivetId: report.id,
    assigned: true,
  });
  const [row] = await host.projectContext(checked.scope, report.id, [project!.id]);
  if (row?.assigned !== true) throw new Error('Could not verify the saved assignment.');
  host.projectsChanged();
  return {
    data: {
      brivetId: report.id,
      brivet: report.displayName,
      projectId: project!.id,
      project: project!.name,
      assigned: true,
      briefSaved: row.briefSaved,
      verifiedProject: row,
    },
  };
}

async function diagnoseReport(call: Call): Promise<SupervisorRead> {
  const { host, checked, event } = call;
  const { report, projects, project } = await reportAndProjects(call);
  const projectIds = project
    ? [project.id]
    : mentionedProjectIds(projects.projects, checked.conversation, event.message.body);
  const [rows, events] = await Promise.all([
    projectIds.length === 0 ? Promise.resolve([]) : host.projectContext(checked.scope, report.id, projectIds),
    host.runtimeEvents(checked.scope),
  ]);
  return {
    data: {
      brivet: report.displayName,
      soul: report.soul,
      brain: report.brain,
      projects: rows,
      runtime: events
        .filter((record) => record.brivetId === report.id && record.conversationId === checked.conversation.id)
        .slice(-RUNTIME_EVENTS),
    },
  };
}

async function linkProjectSource(call: Call): Promise<SupervisorRead> {
  const { host, request, checked, cut, signal } = call;
  const reference = normalizeSessionUrl(request.url!);
  if (!reference || !ownerSuppliedSessionUrl(cut, checked.scope.userId, reference)) {
    throw new Error('Connect only a session URL supplied by the owner in this conversation.');
  }
  const findLink = (projects: Projects) => {
    const project = projects.projects.find((candidate) => candidate.id === request.projectId);
    const link = project?.links.find(
      (candidate) =>
        candidate.provider === request.provider &&
        candidate.source.kind === 'url' &&
        normalizeSessionUrl(candidate.source.url) === reference,
    );
    return { project, link };
  };
  const found = findLink(await host.loadProjects(checked.scope));
  const { project } = found;
  let { link } = found;
  if (!project) throw new Error(NO_PROJECT);
  if (!link) {
    throwIfAborted(signal);
    let failure: unknown;
    try {
      await host.changeProjects(checked.scope, {
        kind: 'addLink',
        projectId: project.id,
        provider: request.provider as NonNullable<typeof link>['provider'],
        title: request.title!,
        url: reference,
      });
    } catch (error) {
      failure = error;
    }
    ({ link } = findLink(await host.loadProjects(checked.scope)));
    if (!link) throw failure ?? new Error('Could not verify the saved project source link.');
    host.projectsChanged();
  }
  return {
    data: {
      linked: true,
      projectId: project.id,
      linkId: link.id,
      title: link.title,
      provider: link.provider,
      reference,
    },
  };
}

/** The coding agent and model the chief's settings give a new job. */
function codingChoice(chief: BrivetConfiguration, tool: string): { agent: CodingAgent; model?: string } {
  const tools = configuredCodingTools(chief);
  if (tool === 'start_code' && chief.tools !== undefined && tools.length === 0) {
    throw new Error('Enable Codex or Claude in this Brivet’s Tools before starting workspace coding.');
  }
  const first = tools[0];
  const agent: CodingAgent = first?.tool ?? (chief.soul === 'cli:claude' ? 'claude' : 'codex');
  const model = first?.model?.trim();
  return { agent, ...(model ? { model } : {}) };
}

/** The conversation before the owner's request, as the job's agent is shown it. */
function jobContext(cut: readonly LocalChatMessage[], eventMessageId: string): string {
  const earlier = cut
    .filter((message) => message.id !== eventMessageId)
    .filter((message) => (message.status === 'sent' || message.status === 'complete') && message.deleted !== true)
    .slice(-CONTEXT_MESSAGES)
    .map((message) => ({ senderId: message.senderId, body: message.body.slice(0, CONTEXT_CHARACTERS) }));
  return JSON.stringify(earlier);
}

async function codingJob(call: Call): Promise<QueuedChiefJob> {
  const { host, request, checked, event, cut, base, signal } = call;
  const choice = codingChoice(checked.chief, request.tool);
  let agent = choice.agent;
  if (request.tool === 'job_retry') {
    const saved = await host.jobs.control({ ...base, jobId: request.jobId!, action: 'status' });
    const savedAgent = (saved.agent as string | undefined) ?? 'codex';
    if (savedAgent !== 'codex' && savedAgent !== 'claude') {
      throw new Error('The saved job uses an unsupported coding provider.');
    }
    agent = savedAgent;
  }
  throwIfAborted(signal);
  const usage: UsageContext = {
    scope: checked.scope,
    brivet: checked.chief,
    event,
    channelId: checked.conversation.id,
    conversationKind: checked.conversation.kind,
  };
  const job = await host.withUsagePermit(
    usage,
    { requestId: `chief-code-${host.randomId()}`, action: 'cli', target: agent },
    async (permit) => {
      if (!permit) throw new Error(DESKTOP_ONLY);
      throwIfAborted(signal);
      if (request.tool === 'job_retry') {
        return host.jobs.control({ ...base, usage: permit, jobId: request.jobId!, action: 'retry' });
      }
      if (request.tool === 'start_code') {
        return host.jobs.submit({
          ...base,
          usage: permit,
          agent,
          ...(choice.model !== undefined ? { model: choice.model } : {}),
          task: request.task!,
          context: jobContext(cut, event.message.id),
        });
      }
      throw new Error('Unknown coding operation.');
    },
  );
  return { data: job, job };
}

async function runTool(call: Call): Promise<SupervisorRead | QueuedChiefJob> {
  const { host, request, base } = call;
  switch (request.tool) {
    case 'context':
      return contextTool(call);
    case 'diagnose_report':
      return diagnoseReport(call);
    case 'assign_report':
      return assignReport(call);
    case 'link_project_source':
      return linkProjectSource(call);
    case 'job_logs':
      return { data: await host.jobs.diagnostics({ ...base, jobId: request.jobId! }) };
    case 'job_status':
    case 'job_cancel':
      throwIfAborted(call.signal);
      return {
        data: await host.jobs.control({
          ...base,
          jobId: request.jobId!,
          action: request.tool === 'job_status' ? 'status' : 'cancel',
        }),
      };
    case 'start_code':
    case 'job_retry':
      return codingJob(call);
  }
}

/** Runs one supervisor tool request for the Brivet answering the event; throws the sentence the model is given. */
export async function runChiefTool(
  host: ChiefToolHost,
  context: ConversationContext,
  brivet: BrivetConfiguration,
  event: ConversationEvent,
  history: readonly LocalChatMessage[],
  request: unknown,
  signal: AbortSignal,
): Promise<SupervisorToolResult> {
  const cut = historyUpTo(history, event.message.id);
  if (!canUseSupervisorTools(context, brivet, event, cut)) throw new Error(NOT_ELIGIBLE);
  const checkedRequest = validateSupervisorToolRequest(request);
  const organization = isOrganizationRequest(checkedRequest);
  if (!organization && !host.nativeTools()) throw new Error(DESKTOP_ONLY);
  const snapshot = await host.snapshot();
  const checked = recheck(snapshot, context, brivet.id, event, cut, signal);

  if (organization) {
    return host.organization(checkedRequest, {
      snapshot,
      scope: checked.scope,
      chiefId: checked.chief.id,
      conversationId: checked.conversation.id,
      sourceMessageId: event.message.id,
      authorize: (fresh) => {
        recheck(fresh, context, brivet.id, event, cut, signal);
      },
    });
  }
  const base: JobRequestBase = {
    scope: checked.scope,
    conversationId: checked.conversation.id,
    sourceId: event.message.id,
    chiefId: checked.chief.id,
  };
  return runTool({ host, request: checkedRequest, checked, event, cut, base, signal });
}
