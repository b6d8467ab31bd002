// The Brivet Creator form's logic: the values it starts from (what the
// interview collected), the sentences that hold creation back, and the
// configuration it finally saves. The form edits text, so numbers are read
// from what was typed only when the configuration is built.
import {
  abilitiesOf,
  contextMessageCount,
  MEDIA_MODEL_KEYS,
  type AbilitiesDraft,
} from '../../../areas/behaviour/brivet/sections/abilities';
import { CHIEF_OF_STAFF_ROLE_ID, roleById, rolesByDepartment } from '../../../areas/behaviour/brivet/roleCatalog';
import { configuredCodingTools, type CodingToolEntry } from '../../../areas/behaviour/coding/codingTools';
import type { ChatScope, LocalChatMessage } from '../../../areas/data/journal/records';
import { isInvalidLimit } from '../../../areas/data/usage/card/usageCardDraft';
import { USAGE_LIMIT_KEYS, type UsageLimitKey } from '../../../native/records/usage';
import { brivetHandleError, reservedNameError } from '../../../areas/data/workspace/mentions';
import { canManageChannel } from '../../../areas/data/workspace/rules';
import { chatScope, sameScope } from '../../../areas/data/workspace/scope';
import type { BrivetConfiguration, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { creatorThreadBrivet } from './creatorThread';

export const WORKSPACE_DEFAULT_MANAGER = '';
export const CUSTOM_ROLE = '';
const NAME_LIMIT = 200;
const HANDLE_LIMIT = 80;
const TITLE_LIMIT = 500;
const INSTRUCTIONS_LIMIT = 50_000;

export interface CreatorForm {
  name: string;
  handle: string;
  roleId: string;
  title: string;
  systemPrompt: string;
  managerId: string;
  autonomy: string;
  channelIds: string[];
  projectIds: string[];
  soul: string;
  brain: string;
  tools: CodingToolEntry[];
  abilities: AbilitiesDraft;
  woke: boolean;
  limits: Record<UsageLimitKey, string>;
  fallbackText: string;
  fallbackEdited: boolean;
  timeout: string;
  errorStrategy: string;
  /** Collected settings the form has no field for; they are saved as collected. */
  carried: Record<string, unknown>;
}

const FORM_FIELDS = new Set([
  'name',
  'handle',
  'roleId',
  'title',
  'systemPrompt',
  'managerId',
  'autonomy',
  'channelIds',
  'projectIds',
  'soul',
  'brain',
  'brainModel',
  'tools',
  'woke',
  'fallbackModels',
  'modelTimeoutMs',
  'errorStrategy',
  'usagePolicy',
  ...MEDIA_MODEL_KEYS,
  'extroversion',
  'contextMessages',
  'voice',
]);

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function ids(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : [];
}

/** The form's starting values from the collected details. */
export function creatorFormOf(details: Record<string, unknown>): CreatorForm {
  const policy = (details.usagePolicy ?? {}) as Record<string, unknown>;
  const carried: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(details)) if (!FORM_FIELDS.has(key)) carried[key] = value;
  const { script, rule } = policy;
  if (script !== undefined || rule !== undefined)
    carried.usagePolicy = { ...(script !== undefined ? { script } : {}), ...(rule !== undefined ? { rule } : {}) };
  if (typeof details.brainModel === 'string') carried.brainModel = details.brainModel;
  return {
    name: text(details.name),
    handle: text(details.handle),
    roleId: text(details.roleId),
    title: text(details.title),
    systemPrompt: text(details.systemPrompt),
    managerId: text(details.managerId),
    autonomy: text(details.autonomy) || 'suggest',
    channelIds: ids(details.channelIds),
    projectIds: ids(details.projectIds),
    soul: text(details.soul),
    brain: text(details.brain) || 'none',
    tools: configuredCodingTools(details),
    abilities: abilitiesOf(details as BrivetConfiguration),
    woke: details.woke !== false,
    limits: Object.fromEntries(
      USAGE_LIMIT_KEYS.map((key) => [key, typeof policy[key] === 'number' ? String(policy[key]) : '']),
    ) as Record<UsageLimitKey, string>,
    fallbackText: ids(details.fallbackModels).join('\n'),
    fallbackEdited: false,
    timeout: typeof details.modelTimeoutMs === 'number' ? String(details.modelTimeoutMs) : '',
    errorStrategy: text(details.errorStrategy) || 'manager-first',
    carried,
  };
}

/** Choosing a role replaces the title only when it was empty or the old role's own. */
export function withFormRole(form: CreatorForm, roleId: string): CreatorForm {
  const previous = roleById(form.roleId);
  const next = roleById(roleId);
  const keepsTitle = form.title.trim() !== '' && form.title !== previous?.title;
  return { ...form, roleId, title: keepsTitle ? form.title : (next?.title ?? '') };
}

/** Changing tools moves the Brivet to the tools list and off a command-line brain. */
export function withFormTools(form: CreatorForm, tools: CodingToolEntry[]): CreatorForm {
  const { brainModel: _dropped, ...carried } = form.carried;
  return { ...form, tools, brain: 'none', carried };
}

export interface RoleOption {
  id: string;
  title: string;
  department?: string;
}

/** "Custom role", a current role the list lacks, then the listed roles by department. */
export function formRoleOptions(current: string): RoleOption[] {
  const listed = rolesByDepartment().flatMap((group) =>
    group.roles.map((role) => ({ id: role.id, title: role.title, department: group.department })),
  );
  const extra =
    current !== CUSTOM_ROLE && !listed.some((role) => role.id === current)
      ? [{ id: current, title: roleById(current)?.title ?? current }]
      : [];
  return [{ id: CUSTOM_ROLE, title: 'Custom role' }, ...extra, ...listed];
}

export interface ManagerOption {
  id: string;
  label: string;
}

export function formManagerOptions(snapshot: DerivedWorkspaceSnapshot, current: string): ManagerOption[] {
  const listed = [
    { id: WORKSPACE_DEFAULT_MANAGER, label: 'Workspace default' },
    { id: snapshot.me.id, label: `${snapshot.me.displayName} (you)` },
    ...snapshot.brivets.map((brivet) => ({ id: brivet.id, label: brivet.displayName })),
  ];
  if (listed.some((option) => option.id === current)) return listed;
  return [...listed, { id: current, label: `${current} (unavailable)` }];
}

export function formChannelOptions(snapshot: DerivedWorkspaceSnapshot): { id: string; name: string }[] {
  return snapshot.conversations
    .filter((conversation) => canManageChannel(conversation, snapshot.me.id))
    .map((conversation) => ({ id: conversation.id, name: conversation.name || conversation.id }));
}

function timeoutOf(textValue: string): number | undefined | 'invalid' {
  if (textValue.trim() === '') return undefined;
  const value = Number(textValue);
  return Number.isInteger(value) && value >= 1_000 && value <= 180_000 && value % 1_000 === 0 ? value : 'invalid';
}

/** Every sentence that currently stops creation, in the order the form lists them. */
export function creatorFormErrors(form: CreatorForm, snapshot: DerivedWorkspaceSnapshot, scope: ChatScope): string[] {
  const errors: string[] = [];
  if (!sameScope(chatScope(snapshot), scope)) {
    errors.push('The workspace changed. Reopen Brivet Creator from the current conversation.');
  }
  if ([...form.name].length > NAME_LIMIT) errors.push('Use a name of at most 200 characters.');
  const nameError = form.name.trim() === '' ? undefined : reservedNameError(form.name);
  if (nameError) errors.push(nameError);
  if ([...form.handle].length > HANDLE_LIMIT) errors.push('Use a handle of at most 80 characters.');
  const handleError = form.handle.trim() === '' ? undefined : brivetHandleError(form.handle, snapshot);
  if (handleError) errors.push(handleError);
  if (form.roleId === CHIEF_OF_STAFF_ROLE_ID || form.title.trim().toLowerCase() === 'chief of staff') {
    errors.push('Chief of Staff is an existing appointment. Choose another role to create a brivet.');
  }
  if ([...form.title].length > TITLE_LIMIT) errors.push('Use a title of at most 500 characters.');
  if ([...form.systemPrompt].length > INSTRUCTIONS_LIMIT) {
    errors.push('Use at most 50,000 characters for goals, responsibilities and base instructions.');
  }
  if (contextMessageCount(form.abilities.contextMessages) === undefined) {
    errors.push('Enter a whole number from 1 to 150 for recent messages.');
  }
  if (USAGE_LIMIT_KEYS.some((key) => isInvalidLimit(form.limits[key]))) {
    errors.push('Usage limits are whole numbers from 0 to 1,000,000,000,000.');
  }
  if (timeoutOf(form.timeout) === 'invalid') {
    errors.push('Enter a model timeout from 1,000 to 180,000 milliseconds, in steps of 1,000.');
  }
  return errors;
}

export function canCreate(form: CreatorForm, errors: readonly string[]): boolean {
  return (
    errors.length === 0 && [form.name, form.handle, form.soul, form.systemPrompt].every((value) => value.trim() !== '')
  );
}

/** The configuration the form saves: the carried settings with the form's fields over them. */
export function creatorConfiguration(form: CreatorForm): Record<string, unknown> {
  const { usagePolicy: carriedPolicy, ...carried } = form.carried;
  const usagePolicy: Record<string, unknown> = { ...((carriedPolicy as Record<string, unknown>) ?? {}) };
  for (const key of USAGE_LIMIT_KEYS) {
    if (form.limits[key].trim() !== '') usagePolicy[key] = Number(form.limits[key]);
  }
  const { abilities } = form;
  const configuration: Record<string, unknown> = {
    ...carried,
    name: form.name.trim(),
    handle: form.handle.trim().toLowerCase(),
    systemPrompt: form.systemPrompt,
    autonomy: form.autonomy,
    channelIds: form.channelIds,
    projectIds: form.projectIds,
    soul: form.soul,
    brain: form.brain,
    tools: form.tools,
    woke: form.woke,
    errorStrategy: form.errorStrategy,
    extroversion: abilities.extroversion,
    contextMessages: contextMessageCount(abilities.contextMessages),
    usagePolicy,
  };
  for (const key of MEDIA_MODEL_KEYS) if (abilities[key] !== '') configuration[key] = abilities[key];
  if (abilities.voice) configuration.voice = abilities.voice;
  if (form.title.trim() !== '') configuration.title = form.title.trim();
  if (form.roleId !== CUSTOM_ROLE) configuration.roleId = form.roleId;
  if (form.managerId !== WORKSPACE_DEFAULT_MANAGER) configuration.managerId = form.managerId;
  if (form.fallbackEdited) {
    configuration.fallbackModels = form.fallbackText
      .split('\n')
      .map((line) => line.trim())
      .filter((line) => line !== '');
  } else if (form.fallbackText !== '') {
    configuration.fallbackModels = form.fallbackText.split('\n');
  }
  const timeout = timeoutOf(form.timeout);
  if (typeof timeout === 'number') configuration.modelTimeoutMs = timeout;
  return configuration;
}

export const creatorRequestId = (threadId: string) => `creator-${threadId}`;

/** The id the form's creation gives the new Brivet. */
export const creatorBrivetId = (threadId: string) => `brivet-request-${creatorRequestId(threadId)}`;

/** The refusal when the thread already created a Brivet other than the form's own. */
export function createdElsewhereRefusal(
  snapshot: DerivedWorkspaceSnapshot,
  messages: readonly LocalChatMessage[],
  threadId: string,
): string | undefined {
  const created = creatorThreadBrivet(snapshot, messages, threadId);
  if (!created || created.id === creatorBrivetId(threadId)) return undefined;
  return `${created.displayName} (@${created.handle}) has already been created in this thread. Open its Brivet detail page to edit it.`;
}
