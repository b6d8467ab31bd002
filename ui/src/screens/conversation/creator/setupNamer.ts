// The proposed-setup card's logic: the summary it lists, whether the setup
// can be confirmed, and the owner message a confirmation sends.
import { CHIEF_OF_STAFF_ROLE_ID, roleById } from '../../../areas/behaviour/brivet/roleCatalog';
import { contentionOf, contextMessagesOf, extroversionOf } from '../../../areas/behaviour/workflow/participation';
import { DEFAULT_ROLE_PROMPT } from '../../../areas/behaviour/brivet/creatorDefaults';
import { brivetHandleError, reservedNameError } from '../../../areas/data/workspace/mentions';
import type { BrivetConfiguration, DerivedWorkspaceSnapshot } from '../../../areas/data/workspace/types';
import { GENERAL_ASSISTANT_TITLE } from '../../../areas/behaviour/brivet/nameProposal';

export interface NamerDraft {
  name: string;
  handle: string;
  roleId: string | null;
  title: string;
  responsibilities: string;
}

const AUTONOMY_LABELS: Record<string, string> = {
  observe: 'Observe',
  suggest: 'Suggest',
  act: 'Act within granted permissions',
};

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function namerDraftOf(draft: Record<string, unknown>): NamerDraft {
  return {
    name: text(draft.name),
    handle: text(draft.handle),
    roleId: typeof draft.roleId === 'string' ? draft.roleId : null,
    title: text(draft.title),
    responsibilities: text(draft.systemPrompt),
  };
}

/** What choosing "General assistant" restores: the draft's own prompt when it had no role. */
export function startingResponsibilities(draft: Record<string, unknown>): string {
  return typeof draft.roleId === 'string' ? DEFAULT_ROLE_PROMPT : text(draft.systemPrompt) || DEFAULT_ROLE_PROMPT;
}

export function withRole(current: NamerDraft, roleId: string | null, original: Record<string, unknown>): NamerDraft {
  const role = roleId === null ? undefined : roleById(roleId);
  if (!role)
    return {
      ...current,
      roleId: null,
      title: GENERAL_ASSISTANT_TITLE,
      responsibilities: startingResponsibilities(original),
    };
  return { ...current, roleId: role.id, title: role.title, responsibilities: role.description };
}

function soulLabel(soul: string, modelName: (id: string) => string | undefined): string {
  if (soul === 'cli:codex') return 'Codex CLI';
  if (soul === 'cli:claude') return 'Claude CLI';
  if (soul === '') return 'Choose in Brivet Creator';
  return modelName(soul) ?? soul;
}

function toolsLabel(tools: unknown, modelName: (id: string) => string | undefined): string {
  if (!Array.isArray(tools) || tools.length === 0) return 'None';
  return tools
    .map((entry: { tool?: unknown; model?: unknown; allowModelSelection?: unknown }) => {
      const name = entry.tool === 'claude' ? 'Claude' : 'Codex';
      const model =
        typeof entry.model === 'string' && entry.model !== ''
          ? (modelName(entry.model) ?? entry.model)
          : 'Provider default';
      return `${name} · ${model}${entry.allowModelSelection === true ? ' · Chooses models per task' : ''}`;
    })
    .join('; ');
}

/** The card's list of the setup's other settings, as label and value. */
export function namerSummary(
  draft: Record<string, unknown>,
  snapshot: Pick<DerivedWorkspaceSnapshot, 'me' | 'participants' | 'brivets'>,
  modelName: (id: string) => string | undefined,
): [string, string][] {
  const managerId = text(draft.managerId);
  const manager = [snapshot.me, ...snapshot.participants, ...snapshot.brivets].find(
    (member) => member.id === managerId,
  );
  const participation = draft as unknown as BrivetConfiguration;
  const count = (value: unknown) => (Array.isArray(value) ? value.length : 0);
  const channels = count(draft.channelIds);
  const projects = count(draft.projectIds);
  return [
    ['Reports to', manager?.displayName ?? (managerId || 'Workspace default')],
    ['Soul', soulLabel(text(draft.soul), modelName)],
    ['Tools', toolsLabel(draft.tools, modelName)],
    ['Autonomy', AUTONOMY_LABELS[text(draft.autonomy)] ?? 'Suggest'],
    [
      'Participation',
      `Extroversion ${extroversionOf(participation)}/100 · Contention ${contentionOf(participation)}/100 · ${contextMessagesOf(participation)} recent messages`,
    ],
    [
      'Assignments',
      `${channels} ${channels === 1 ? 'channel' : 'channels'} · ${projects} ${projects === 1 ? 'project' : 'projects'}`,
    ],
  ];
}

/** Nothing when the setup can be confirmed, else the sentence that says why not. */
export function namerProblem(
  draft: NamerDraft,
  soul: string,
  snapshot: Pick<DerivedWorkspaceSnapshot, 'me' | 'participants' | 'brivets'>,
): string | undefined {
  if (draft.roleId === CHIEF_OF_STAFF_ROLE_ID)
    return 'Choose a role other than the existing Chief of Staff appointment.';
  if (draft.name.trim() === '') return 'Enter a name to continue.';
  const nameProblem = reservedNameError(draft.name);
  if (nameProblem) return nameProblem;
  const handleProblem = brivetHandleError(draft.handle, snapshot);
  if (handleProblem) return handleProblem;
  if (soul === '') return 'Choose a soul in Brivet Creator.';
  if (draft.responsibilities.trim() === '') return 'Describe the responsibilities to continue.';
  return undefined;
}

export function confirmationMessage(draft: NamerDraft): string {
  const title = draft.title.trim() === '' ? 'a general assistant' : draft.title.trim();
  const role = draft.roleId ? ` (role: ${draft.roleId})` : '';
  return `Create **${draft.name.trim()}** (@${draft.handle}) as ${title}${role}. Responsibilities: ${draft.responsibilities.trim()}\n\nKeep the other proposed settings.`;
}

export const SKIP_QUESTION_MESSAGE =
  'Skip this question. Keep the suggested defaults for now and continue; ask me to confirm the complete setup before creating the brivet.';
