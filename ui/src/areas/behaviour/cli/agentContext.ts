// agents.context: what the Chief of Staff needs to propose an agent: the
// defaults, the role templates, teammates, managers, channels, projects and
// the soul and brain choices, searchable by a model query.
import { ROLE_CATALOG } from '../brivet/roleCatalog';
import { BRAINS } from '../../data/catalog/frameRecords';
import { modelMatchesSearch } from '../../data/catalog/soulChoices';
import { creatorDefaults } from '../brivet/creatorDefaults';
import { canManageChannel, isHierarchicalManager } from '../../data/workspace/rules';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { hasOnlyKeys } from './checks';
import { checkAgentManagement } from './agentCommands';
import { applyZeusPolicy, type CommandRun } from './run';

const MAX_SOULS = 250;
const MAX_QUERY_CHARACTERS = 120;
const SUPPORTED_BRAINS = ['none', 'codex', 'claude'];
const MODELS_NOTE =
  'routeEnabled means this device has a saved route. configured means another Brivet has selected it. Use modelQuery to search the full catalog. Assign the exact model ID; hosted selections are enabled with the saved provider credential and checked against the live catalog before saving.';

interface SoulChoice {
  id: string;
  name: string;
  provider?: string;
  configured: boolean;
  readiness: 'unverified';
}

function readModelQuery(run: CommandRun): string {
  const invalid = new Error(
    'Invalid agent context fields. modelQuery must be a model or provider name of up to 120 characters.',
  );
  if (!hasOnlyKeys(run.request, ['command', 'modelQuery'])) throw invalid;
  const { modelQuery } = run.request;
  if (modelQuery === undefined) return '';
  if (typeof modelQuery !== 'string' || modelQuery.trim() === '' || [...modelQuery].length > MAX_QUERY_CHARACTERS) {
    throw invalid;
  }
  return modelQuery.trim();
}

function usedModels(brivets: readonly BrivetConfiguration[]): string[] {
  return brivets.flatMap((brivet) => [
    brivet.soul,
    ...(Array.isArray(brivet.fallbackModels) ? (brivet.fallbackModels as unknown[]) : []).filter(
      (id): id is string => typeof id === 'string',
    ),
  ]);
}

/** Later entries replace earlier content but keep the first position. */
async function soulChoices(run: CommandRun, routeEnabled: readonly string[]): Promise<SoulChoice[]> {
  const used = new Set(usedModels(run.snapshot.brivets).filter((id) => id !== ''));
  const choices = new Map<string, SoulChoice>();
  const put = (choice: Omit<SoulChoice, 'configured' | 'readiness'>) =>
    choices.set(choice.id, { ...choice, configured: used.has(choice.id), readiness: 'unverified' });
  for (const id of [...routeEnabled, ...used, 'cli:codex', 'cli:claude']) put({ id, name: id });
  const { models } = run.services;
  const catalog = await models.catalog();
  for (const model of [...(await models.frameModels()), ...catalog.hosted, ...catalog.featherless.models]) {
    put({ id: model.id, name: model.name, provider: model.provider });
  }
  for (const local of catalog.locals) put({ id: local.id, name: local.model, provider: local.kind });
  return [...choices.values()];
}

export async function agentContext(run: CommandRun) {
  applyZeusPolicy(run);
  checkAgentManagement(run);
  const query = readModelQuery(run);
  const { snapshot, services } = run;
  const owner = snapshot.me.id;
  const projects = await services.projects(run.scope);
  const routeEnabled = await services.models.configured();
  if (query !== '') await services.models.refreshCatalogs();

  let choices = await soulChoices(run, routeEnabled);
  if (query !== '') {
    choices = choices.filter((choice) =>
      modelMatchesSearch(`${choice.id} ${choice.name} ${choice.provider ?? ''}`, query),
    );
  }
  const enabled = new Set(routeEnabled);
  return {
    chiefOfStaffId: snapshot.workspace.chiefOfStaffId,
    defaults: creatorDefaults(snapshot),
    roles: ROLE_CATALOG,
    models: {
      souls: choices.slice(0, MAX_SOULS).map((choice) => ({ ...choice, routeEnabled: enabled.has(choice.id) })),
      totalSoulChoices: choices.length,
      brains: BRAINS.map((brain) => ({
        ...brain,
        supported: SUPPORTED_BRAINS.includes(brain.id),
        readiness: 'unverified',
      })),
      note: MODELS_NOTE,
    },
    agents: snapshot.brivets.map(({ id, handle, displayName, roleId, title, soul, brain }) => ({
      id,
      handle,
      displayName,
      roleId,
      title,
      soul,
      brain,
      managerId: snapshot.orgChart.find((entry) => entry.id === id)?.managerId,
    })),
    managers: snapshot.orgChart
      .filter((entry) => entry.id === owner || isHierarchicalManager(snapshot.orgChart, owner, entry.id))
      .map(({ id, displayName, handle, title, managerId }) => ({ id, displayName, handle, title, managerId })),
    channels: snapshot.conversations
      .filter((conversation) => canManageChannel(conversation, owner))
      .map(({ id, kind, name }) => ({ id, kind, name })),
    projects: projects.map(({ id, name, brivetIds }) => ({ id, name, brivetIds })),
  };
}
