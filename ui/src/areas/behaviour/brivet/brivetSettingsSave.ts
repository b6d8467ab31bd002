// Saving a change of one Brivet's settings: a hierarchical manager's
// validated change (the profile pages, a Brivet's settings reply, the command
// language), the owner's single-field editors, and restoring an earlier
// version. Each runs in the workspace mutation chain and compares the stored
// Brivet after every await with the one it started from.
import { checkUsagePolicy } from '../../data/usage';
import { restoreBrivetVersion, saveBrivetVersion } from '../../data/versions/versionClient';
import { brivetHandleError, reservedNameError } from '../../data/workspace/mentions';
import { findChiefOfStaff, isHierarchicalManager } from '../../data/workspace/rules';
import { chatScope, sameScope } from '../../data/workspace/scope';
import { notifyBrivetSettingsSaved } from '../../data/workspace/settingsListeners';
import { loadWorkspace, runWorkspaceMutation } from '../../data/workspace/store';
import { storeSavedBrivet, syncWorkspace } from '../../data/workspace/sync';
import type { BrivetConfiguration, WorkspaceSnapshot } from '../../data/workspace/types';
import { behaviorTreeProblems } from '../workflow/behaviorTreeChecks';
import { reconciled, type ConfigurationServices } from './configurationServices';
import { claimsChiefOfStaff, findBrivet, sameJson, throwIfAborted } from './saveGuards';
import { validateBrivetSettings, withSettings } from './settingsValidation';

const CHANGED_WHILE_RECONCILING =
  'This Brivet or workspace changed while reconciling its behavior tree. Reload before saving.';
const NOT_A_MANAGER = 'Only a hierarchical manager can change these settings.';

function requireManager(state: WorkspaceSnapshot, actorId: string, brivetId: string): BrivetConfiguration {
  const stored = findBrivet(state, brivetId);
  if (!stored || !isHierarchicalManager(state.orgChart, actorId, brivetId)) throw new Error(NOT_A_MANAGER);
  return stored;
}

/** The workspace without any person or Brivet that has this id, for checking that Brivet's new handle. */
function withoutId(state: WorkspaceSnapshot, id: string): WorkspaceSnapshot {
  return {
    ...state,
    participants: state.participants.filter((person) => person.id !== id),
    brivets: state.brivets.filter((brivet) => brivet.id !== id),
  };
}

function checkNamesAndAppointment(
  state: WorkspaceSnapshot,
  stored: BrivetConfiguration,
  settings: Record<string, unknown>,
): void {
  if (typeof settings.displayName === 'string' && settings.displayName !== stored.displayName) {
    const refusal = reservedNameError(settings.displayName);
    if (refusal) throw new Error(refusal);
  }
  if (typeof settings.handle === 'string' && settings.handle !== stored.handle) {
    const refusal = brivetHandleError(settings.handle, withoutId(state, stored.id));
    if (refusal) throw new Error(refusal);
  }
  if (claimsChiefOfStaff(settings.roleId, settings.title) && findChiefOfStaff(state)?.id !== stored.id) {
    throw new Error('Chief of staff is a protected appointment. Use the appointment control.');
  }
}

/** Whether the scope or the stored Brivet moved on since `state` was read. */
function changedSince(state: WorkspaceSnapshot, stored: BrivetConfiguration, fresh: WorkspaceSnapshot): boolean {
  return !sameScope(chatScope(fresh), chatScope(state)) || !sameJson(findBrivet(fresh, stored.id), stored);
}

/**
 * A hierarchical manager's change of a Brivet's settings, against the Brivet
 * as the caller saw it (`expected`). The actor is the owner when absent.
 * Resolves with the committed Brivet.
 */
export async function setBrivetSettingsWith(
  services: ConfigurationServices,
  brivetId: string,
  settings: unknown,
  expected: BrivetConfiguration | undefined,
  actorId?: string,
  signal?: AbortSignal,
  trace?: unknown,
): Promise<BrivetConfiguration> {
  const validated = validateBrivetSettings(settings);
  if (validated.usagePolicy !== undefined) await checkUsagePolicy(validated.usagePolicy);
  return runWorkspaceMutation(async () => {
    throwIfAborted(signal);
    const state = await syncWorkspace();
    const actor = actorId ?? state.me.id;
    const stored = requireManager(state, actor, brivetId);
    if (expected === undefined || !sameJson(stored, expected)) {
      throw new Error('This Brivet changed. Reload before saving settings.');
    }
    checkNamesAndAppointment(state, stored, validated);
    const next = await reconciled(services, stored, withSettings(stored, validated), {
      scope: chatScope(state),
      trace,
      signal,
    });

    const fresh = loadWorkspace();
    if (changedSince(state, stored, fresh)) throw new Error(CHANGED_WHILE_RECONCILING);
    requireManager(fresh, actor, brivetId);
    throwIfAborted(signal);
    const committed = await saveBrivetVersion(chatScope(state), next, `Update Brivet settings (${actor})`, stored);
    storeSavedBrivet(committed);
    notifyBrivetSettingsSaved();
    return committed;
  });
}

/**
 * A change made in one of the owner's own editors: neither validated nor
 * tested against the manager relation here, since those editors only offer
 * valid values for Brivets the owner may change.
 */
function saveBrivetChange(
  services: ConfigurationServices,
  brivetId: string,
  message: string,
  change: (stored: BrivetConfiguration) => BrivetConfiguration,
): Promise<BrivetConfiguration> {
  return runWorkspaceMutation(async () => {
    const state = await syncWorkspace();
    const stored = findBrivet(state, brivetId);
    if (!stored) throw new Error('Brivet not found');
    const next = await reconciled(services, stored, change(stored), { scope: chatScope(state) });
    if (changedSince(state, stored, loadWorkspace())) throw new Error(CHANGED_WHILE_RECONCILING);
    const committed = await saveBrivetVersion(chatScope(state), next, message, stored);
    storeSavedBrivet(committed);
    return committed;
  });
}

export function singleFieldSaves(services: ConfigurationServices) {
  return {
    setBrivetSystemPrompt: (brivetId: string, systemPrompt: string) =>
      saveBrivetChange(services, brivetId, 'Update system prompt', (stored) => ({ ...stored, systemPrompt })),

    /** `previous` is the tree the editor started from: a tree saved meanwhile elsewhere is never overwritten. */
    setBrivetWorkflow: async (brivetId: string, workflow: unknown, previous: unknown) => {
      const problems = behaviorTreeProblems(workflow);
      if (problems.length > 0) throw new Error(problems.join(' '));
      return saveBrivetChange(services, brivetId, 'Update scenario workflow', (stored) => {
        if (!sameJson(stored.workflow, previous)) {
          throw new Error('This workflow changed in another window. Reload before saving.');
        }
        return { ...stored, workflow };
      });
    },

    setBrivetSoul: (brivetId: string, soul: string) =>
      saveBrivetChange(services, brivetId, 'Change soul model', (stored) => ({ ...stored, soul })),

    setBrivetBrain: (brivetId: string, brain: string) =>
      saveBrivetChange(services, brivetId, 'Change brain', (stored) => {
        const next: BrivetConfiguration = { ...stored, brain };
        if (brain !== stored.brain) delete next.brainModel;
        return next;
      }),

    setBrivetCodingOutput: (brivetId: string, canPassThroughBrainResults: boolean) =>
      saveBrivetChange(services, brivetId, 'Change coding output', (stored) => ({
        ...stored,
        canPassThroughBrainResults,
      })),
  };
}

/** Commits an earlier version of a Brivet again as its newest; the owner must manage it. */
export function restoreBrivet(brivetId: string, commit: string): Promise<BrivetConfiguration> {
  return runWorkspaceMutation(async () => {
    const state = await syncWorkspace();
    if (!findBrivet(state, brivetId)) throw new Error('Brivet not found');
    if (!isHierarchicalManager(state.orgChart, state.me.id, brivetId)) {
      throw new Error('Only a hierarchical manager can restore these settings.');
    }
    const restored = await restoreBrivetVersion(chatScope(state), brivetId, commit);
    storeSavedBrivet(restored);
    return restored;
  });
}
