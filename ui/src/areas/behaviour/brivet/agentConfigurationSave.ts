// Creating or configuring an agent together with its reporting line,
// channels and projects. Checks that need nothing stored run before the
// mutation chain is entered; everything else runs inside it, and every await
// there is followed by a re-load and comparison, because direct local edits
// may happen meanwhile. Nothing is written before the commit; a failure after
// it names the saved agent so that the same request can complete it.
import type { ChatScope } from '../../data/journal/records';
import type { ModelPreparation } from '../models/chatModels';
import { errorMessage } from '../../../kit/errorMessage';
import { checkUsagePolicy } from '../../data/usage';
import { saveBrivetVersion } from '../../data/versions/versionClient';
import { brivetHandleError, reservedNameError } from '../../data/workspace/mentions';
import { findChiefOfStaff } from '../../data/workspace/rules';
import { chatScope, sameScope } from '../../data/workspace/scope';
import { notifyBrivetSettingsSaved } from '../../data/workspace/settingsListeners';
import { loadWorkspace, runWorkspaceMutation, saveWorkspace } from '../../data/workspace/store';
import { storeSavedBrivet, syncWorkspace } from '../../data/workspace/sync';
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../data/workspace/types';
import {
  applyChannelMemberships,
  authorizeAgentConfiguration,
  channelsOf,
  chartWithManager,
  checkChannelAssignments,
  defaultManager,
} from './agentAuthorization';
import {
  readAgentConfiguration,
  type AgentConfigurationOptions,
  type AgentConfigurationRequest,
} from './agentConfiguration';
import { reconciled, type ConfigurationServices, type ProjectAssignment } from './configurationServices';
import { checkModelProposedSettings } from './modelProposedSettings';
import { roleById } from './roleCatalog';
import { claimsChiefOfStaff, findBrivet, sameJson, throwIfAborted } from './saveGuards';
import { withSettings, type BrivetSettings } from './settingsValidation';

export interface AgentConfigurationResult {
  saved: true;
  brivet: BrivetConfiguration;
  managerId: string;
  modelSetup?: ModelPreparation;
  /** Every channel the agent belongs to after the save. */
  channelIds: string[];
  projectIds?: string[];
  requestId?: string;
}

/** What the chain has established before it commits. */
interface Plan {
  scope: ChatScope;
  targetId: string;
  saved: BrivetConfiguration | undefined;
  replay: boolean;
  record: BrivetConfiguration;
  managerId: string;
  projects: ProjectAssignment[] | undefined;
}

function targetIdOf(options: AgentConfigurationOptions): string {
  if (options.brivetId !== undefined) return options.brivetId;
  if (options.requestId !== undefined) return `brivet-request-${options.requestId}`;
  return `brivet-${crypto.randomUUID()}`;
}

function titleOf(settings: BrivetSettings): string | undefined {
  if (typeof settings.title === 'string') return settings.title;
  return typeof settings.roleId === 'string' ? roleById(settings.roleId)?.title : undefined;
}

function newRecord(targetId: string, settings: BrivetSettings, title: string | undefined): BrivetConfiguration {
  const base = {
    createdAt: new Date().toISOString(),
    id: targetId,
    kind: 'brivet',
    presence: 'online',
    displayName: settings.displayName,
    handle: settings.handle,
    brain: settings.brain,
    soul: settings.soul,
    title: title ?? 'Custom Brivet',
    autonomy: 'suggest',
    canPassThroughBrainResults: settings.brain !== 'none',
    systemPrompt: settings.systemPrompt,
  } as BrivetConfiguration;
  return withSettings(base, settings);
}

function existingRecord(
  saved: BrivetConfiguration,
  settings: BrivetSettings,
  title: string | undefined,
): BrivetConfiguration {
  const next = withSettings(saved, settings);
  if (title !== undefined) next.title = title;
  return next;
}

function withoutTarget(state: WorkspaceSnapshot, targetId: string): WorkspaceSnapshot {
  return { ...state, brivets: state.brivets.filter((brivet) => brivet.id !== targetId) };
}

async function loadAssignableProjects(
  services: ConfigurationServices,
  scope: ChatScope,
  projectIds: readonly string[] | undefined,
): Promise<ProjectAssignment[] | undefined> {
  if (projectIds === undefined) return undefined;
  if (!services.projects) {
    if (projectIds.length > 0) throw new Error('Project assignments require Brivet Desktop.');
    return undefined;
  }
  const projects = await services.projects.load(scope);
  if (projectIds.some((id) => !projects.some((project) => project.id === id))) {
    throw new Error('A selected project no longer exists.');
  }
  return projects;
}

/** Steps from the first sync up to the commit's record: nothing is written here. */
async function plan(
  services: ConfigurationServices,
  request: AgentConfigurationRequest,
  options: AgentConfigurationOptions,
  state: WorkspaceSnapshot,
): Promise<Plan> {
  const { settings } = request;
  authorizeAgentConfiguration(state, options, options.brivetId);
  const scope = chatScope(state);
  const targetId = targetIdOf(options);
  const saved = findBrivet(state, targetId);
  if (options.brivetId !== undefined && !saved) throw new Error('Brivet not found.');
  if (options.expected !== undefined && !sameJson(saved, options.expected)) {
    throw new Error('This Brivet changed. Reload before saving settings.');
  }
  // A Brivet acting on agents is always model output, whichever command carried it.
  if ((options.actorId ?? state.me.id) !== state.me.id) checkModelProposedSettings(saved, settings);

  const replay = options.brivetId === undefined && saved !== undefined;
  if (replay && Object.entries(settings).some(([key, value]) => !sameJson(value, saved[key]))) {
    throw new Error(
      `This creation request already belongs to @${saved.handle}. Use agents.update to change that agent.`,
    );
  }
  const title = titleOf(settings);
  if (claimsChiefOfStaff(settings.roleId, title) && findChiefOfStaff(state)?.id !== targetId) {
    throw new Error('Chief of staff is a protected appointment. Use the existing Chief or the appointment control.');
  }
  let record: BrivetConfiguration;
  if (replay) record = saved;
  else if (saved) record = existingRecord(saved, settings, title);
  else record = newRecord(targetId, settings, title);

  const nameRefusal =
    reservedNameError(record.displayName) ?? brivetHandleError(record.handle, withoutTarget(state, targetId));
  if (nameRefusal) throw new Error(nameRefusal);
  const managerId = request.managerId ?? defaultManager(state, targetId);
  chartWithManager(state, record, managerId);
  checkChannelAssignments(state, targetId, request.channelIds);
  const projects = await loadAssignableProjects(services, scope, request.projectIds);
  return { scope, targetId, saved, replay, record, managerId, projects };
}

/** Model preparation, reconciliation, the re-check after those awaits, and the commit. */
async function commit(
  services: ConfigurationServices,
  request: AgentConfigurationRequest,
  options: AgentConfigurationOptions,
  planned: Plan,
): Promise<{ brivet: BrivetConfiguration; modelSetup?: ModelPreparation }> {
  const { saved, record, scope, targetId } = planned;
  if (planned.replay && saved) return { brivet: saved };
  let modelSetup: ModelPreparation | undefined;
  const modelsGiven = Object.hasOwn(request.settings, 'soul') || Object.hasOwn(request.settings, 'fallbackModels');
  if (options.prepareModels && services.prepareAgentModels && modelsGiven) {
    const fallbacks = Array.isArray(record.fallbackModels) ? (record.fallbackModels as string[]) : [];
    modelSetup = await services.prepareAgentModels(record.soul, fallbacks, options.signal);
  }
  const reconcileOptions = { scope, trace: options.trace, signal: options.signal };
  const toCommit = saved ? await reconciled(services, saved, record, reconcileOptions) : record;

  const fresh = loadWorkspace();
  authorizeAgentConfiguration(fresh, options, options.brivetId);
  checkChannelAssignments(fresh, targetId, request.channelIds);
  if (!sameScope(chatScope(fresh), scope) || !sameJson(findBrivet(fresh, targetId), saved)) {
    throw new Error('This Brivet or workspace changed while saving.');
  }
  const committed = await saveBrivetVersion(scope, toCommit, saved ? 'Configure agent' : 'Create Brivet', saved);
  storeSavedBrivet(committed);
  return modelSetup === undefined ? { brivet: committed } : { brivet: committed, modelSetup };
}

async function applyProjectAssignments(
  services: ConfigurationServices,
  planned: Plan,
  projectIds: readonly string[],
  signal: AbortSignal | undefined,
): Promise<void> {
  const { projects, scope, targetId } = planned;
  if (!services.projects || !projects) return;
  for (const project of projects) {
    const wanted = projectIds.includes(project.id);
    if (wanted === project.brivetIds.includes(targetId)) continue;
    throwIfAborted(signal);
    await services.projects.assign(scope, project.id, targetId, wanted);
  }
  const listed = (await services.projects.load(scope))
    .filter((project) => project.brivetIds.includes(targetId))
    .map((project) => project.id)
    .sort();
  if (!sameJson(listed, [...projectIds].sort())) throw new Error('Could not verify the saved project assignments.');
}

/** After the commit: projects, the reporting line and channels, on a fresh state. */
async function completeAssignments(
  services: ConfigurationServices,
  request: AgentConfigurationRequest,
  options: AgentConfigurationOptions,
  planned: Plan,
): Promise<WorkspaceSnapshot> {
  const { targetId, managerId } = planned;
  if (request.projectIds) await applyProjectAssignments(services, planned, request.projectIds, options.signal);
  const latest = loadWorkspace();
  authorizeAgentConfiguration(latest, options, targetId);
  checkChannelAssignments(latest, targetId, request.channelIds);
  const committed = findBrivet(latest, targetId);
  if (!committed) throw new Error('Brivet not found.');
  latest.orgChart = chartWithManager(latest, committed, managerId);
  if (request.channelIds) applyChannelMemberships(latest, targetId, request.channelIds);
  saveWorkspace(latest);
  if (request.projectIds) window.dispatchEvent(new Event('brivet-projects-changed'));
  return latest;
}

async function saveInChain(
  services: ConfigurationServices,
  request: AgentConfigurationRequest,
  options: AgentConfigurationOptions,
): Promise<AgentConfigurationResult> {
  const planned = await plan(services, request, options, await syncWorkspace());
  const { brivet, modelSetup } = await commit(services, request, options, planned);
  let latest: WorkspaceSnapshot;
  try {
    latest = await completeAssignments(services, request, options, planned);
  } catch (error) {
    throw new Error(
      `Agent @${brivet.handle} (${brivet.id}) was saved, but assignments are incomplete. Retry the same tool request, or use agents.update with this saved agent ID in a later turn. ${errorMessage(error)}`,
      { cause: error },
    );
  }
  notifyBrivetSettingsSaved();
  return {
    saved: true,
    brivet,
    managerId: planned.managerId,
    ...(modelSetup === undefined ? {} : { modelSetup }),
    channelIds: channelsOf(latest, planned.targetId),
    ...(request.projectIds === undefined ? {} : { projectIds: request.projectIds }),
    ...(options.requestId === undefined ? {} : { requestId: options.requestId }),
  };
}

/** Creates an agent, or configures the one named by `options.brivetId`; see the result for what was saved. */
export async function saveAgentConfigurationWith(
  services: ConfigurationServices,
  configuration: unknown,
  options: AgentConfigurationOptions = {},
): Promise<AgentConfigurationResult> {
  const request = readAgentConfiguration(configuration, options);
  if (request.settings.usagePolicy !== undefined) await checkUsagePolicy(request.settings.usagePolicy);
  return runWorkspaceMutation(() => saveInChain(services, request, options));
}
