// Reading a request to create or configure an agent, before anything is
// queued: the settings with their checks, and the reporting line, channels
// and projects that travel beside them.
import type { ChatScope } from '../../data/journal/records';
import { isPlainObject } from '../../data/journal/records';
import { exceedsCharacters } from '../../../kit/text';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { validateBrivetSettings, type BrivetSettings } from './settingsValidation';

export interface AgentConfigurationOptions {
  /** Configure this existing Brivet; without it a new one is created. */
  brivetId?: string;
  /** The Brivet as the caller last saw it. */
  expected?: BrivetConfiguration;
  requestId?: string;
  /** Who acts: the owner when absent, else the appointed Chief of Staff. */
  actorId?: string;
  scope?: ChatScope;
  signal?: AbortSignal;
  /** A request-trace context, handed to the behavior-tree reconciliation. */
  trace?: unknown;
  /** Ask the model service to prepare the soul and fallbacks. */
  prepareModels?: boolean;
}

export interface AgentConfigurationRequest {
  settings: BrivetSettings;
  managerId?: string;
  channelIds?: string[];
  projectIds?: string[];
}

const HANDLE = /^[a-z0-9-]+$/;
const REQUEST_ID = /^[A-Za-z0-9_-]{1,160}$/;
const MAX_ASSIGNMENTS = 100;
const REQUIRED_FOR_CREATION = ['displayName', 'handle', 'brain', 'soul', 'systemPrompt'];

function validateAssignmentIds(value: unknown, refusal: string): string[] | undefined {
  if (value === undefined) return undefined;
  if (
    !Array.isArray(value) ||
    value.length > MAX_ASSIGNMENTS ||
    !value.every((id) => typeof id === 'string' && id !== '' && !exceedsCharacters(id, 256)) ||
    new Set(value).size !== value.length
  ) {
    throw new Error(refusal);
  }
  return [...(value as string[])];
}

/** Every check that needs neither the workspace nor the version store, in order. */
export function readAgentConfiguration(
  configuration: unknown,
  options: AgentConfigurationOptions,
): AgentConfigurationRequest {
  if (!isPlainObject(configuration)) throw new Error('Agent configuration must be an object.');
  const { name, managerId, channelIds, projectIds, ...rest } = configuration;
  if (name !== undefined && rest.displayName !== undefined) throw new Error('Use name only once.');

  const given: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(rest)) if (value !== undefined) given[key] = value;
  if (name !== undefined) given.displayName = name;
  if (given.handle !== undefined) {
    const handle = typeof given.handle === 'string' ? given.handle.trim().toLowerCase() : '';
    if (!HANDLE.test(handle)) throw new Error('Use letters, numbers, or hyphens for the handle.');
    given.handle = handle;
  }
  const settings = validateBrivetSettings(given);
  const channels = validateAssignmentIds(channelIds, 'Invalid channel assignments. Use distinct workspace IDs.');
  const projects = validateAssignmentIds(projectIds, 'Invalid project assignments. Use distinct workspace IDs.');

  if (
    managerId !== undefined &&
    (typeof managerId !== 'string' || managerId === '' || exceedsCharacters(managerId, 256))
  ) {
    throw new Error('Choose a workspace manager.');
  }
  if (options.requestId !== undefined && (typeof options.requestId !== 'string' || !REQUEST_ID.test(options.requestId)))
    throw new Error('Invalid agent request ID.');
  if (options.brivetId === undefined && REQUIRED_FOR_CREATION.some((key) => settings[key] === undefined)) {
    throw new Error('Creating an agent requires name, handle, brain, soul and systemPrompt.');
  }
  return { settings, managerId, channelIds: channels, projectIds: projects };
}
