// What a creator interview may hand to the form: a partial creation
// configuration of known fields, and the assignments it names, checked
// against the workspace as it is now.
import { CHIEF_OF_STAFF_ROLE_ID } from './roleCatalog';
import { validateBrivetSettings } from './settingsValidation';
import { exceedsCharacters } from '../../../kit/text';
import { isPlainObject } from '../../data/journal/records';
import { canManageChannel, isHierarchicalManager } from '../../data/workspace/rules';
import type { DerivedWorkspaceSnapshot } from '../../data/workspace/types';

export const COLLECTIBLE_FIELDS = [
  'name',
  'handle',
  'roleId',
  'title',
  'autonomy',
  'canPassThroughBrainResults',
  'managerId',
  'channelIds',
  'projectIds',
  'brain',
  'brainModel',
  'tools',
  'soul',
  'fallbackModels',
  'modelTimeoutMs',
  'errorStrategy',
  'systemPrompt',
  'runtimePrompt',
  'runtimeInstructionsDisabled',
  'woke',
  'visionModel',
  'imageModel',
  'videoModel',
  'audioModel',
  'voice',
  'extroversion',
  'contention',
  'contextMessages',
  'usagePolicy',
  'workflow',
] as const;

const MAX_ASSIGNMENTS = 100;

function isWorkspaceId(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '' && value === value.trim() && !exceedsCharacters(value, 256);
}

function checkedIds(value: unknown, refusal: string): string[] {
  if (
    !Array.isArray(value) ||
    value.length > MAX_ASSIGNMENTS ||
    !value.every(isWorkspaceId) ||
    new Set(value).size !== value.length
  ) {
    throw new Error(refusal);
  }
  return [...value];
}

export function validateCollectedDetails(value: unknown): Record<string, unknown> {
  if (!isPlainObject(value)) throw new Error('The collected agent details must be an object.');
  if (Object.keys(value).some((key) => !(COLLECTIBLE_FIELDS as readonly string[]).includes(key))) {
    throw new Error('Unknown or protected collected agent field.');
  }
  const { name, managerId, channelIds, projectIds, ...rest } = value;
  const settings = validateBrivetSettings(name === undefined ? rest : { displayName: name, ...rest });
  const { displayName, ...others } = settings;
  const details: Record<string, unknown> = { ...others };
  if (displayName !== undefined) details.name = displayName;
  if (managerId !== undefined) {
    if (!isWorkspaceId(managerId)) throw new Error('Invalid collected manager ID.');
    details.managerId = managerId;
  }
  if (channelIds !== undefined) {
    details.channelIds = checkedIds(channelIds, 'Invalid collected channelIds. Use distinct workspace IDs.');
  }
  if (projectIds !== undefined) {
    details.projectIds = checkedIds(projectIds, 'Invalid collected projectIds. Use distinct workspace IDs.');
  }
  return details;
}

/** The collected role, manager, channels and projects must still be open to the owner. */
export function checkCollectedAssignments(
  snapshot: DerivedWorkspaceSnapshot,
  details: Record<string, unknown>,
  projectIds: readonly string[],
): void {
  const owner = snapshot.me.id;
  const title = typeof details.title === 'string' ? details.title.trim().toLowerCase() : '';
  if (details.roleId === CHIEF_OF_STAFF_ROLE_ID || title === 'chief of staff') {
    throw new Error('Chief of Staff is an existing appointment. Choose another role.');
  }
  const { managerId } = details;
  if (
    typeof managerId === 'string' &&
    managerId !== owner &&
    !isHierarchicalManager(snapshot.orgChart, owner, managerId)
  ) {
    throw new Error('The collected reporting manager is no longer available.');
  }
  for (const channelId of (details.channelIds as string[] | undefined) ?? []) {
    const channel = snapshot.conversations.find((conversation) => conversation.id === channelId);
    if (!channel || !canManageChannel(channel, owner)) {
      throw new Error('A collected channel is no longer available for assignment.');
    }
  }
  for (const projectId of (details.projectIds as string[] | undefined) ?? []) {
    if (!projectIds.includes(projectId)) throw new Error('A collected project is no longer available.');
  }
}
