// What saving a Brivet's configuration needs from areas that come later or
// only exist in the desktop app. An absent service switches its step off:
// no project store means project assignments cannot be made, no model
// preparation means the soul is saved unchecked, and no behavior-tree
// reconciliation means a saved tree is committed as it stands.
import type { ChatScope } from '../../data/journal/records';
import type { ModelPreparation as ModelSetupReport } from '../models/chatModels';
import { hostBackend } from '../../../native/backend';
import { NATIVE_PROJECT_ASSIGNMENTS, type ProjectAssignments } from '../projects/projectList';
import type { BrivetConfiguration } from '../../data/workspace/types';

export type { ProjectAssignment, ProjectAssignments } from '../projects/projectList';

export interface ConfigurationServices {
  projects?: ProjectAssignments;
  /** Checks or enables the routes of a soul and its fallbacks; the report (none in the preview) is passed on as `modelSetup`. */
  prepareAgentModels?: (
    soul: string,
    fallbacks: string[],
    signal?: AbortSignal,
  ) => Promise<ModelSetupReport | undefined>;
  /** The next record, with its behavior tree brought in line with the other changes. */
  reconcileBehaviorTree?: (
    previous: BrivetConfiguration,
    next: BrivetConfiguration,
    options: ReconcileOptions,
  ) => Promise<BrivetConfiguration>;
}

type ModelPreparation = NonNullable<ConfigurationServices['prepareAgentModels']>;

// Routes are checked and enabled by the desktop app; the browser preview
// saves the soul as it stands and reports no model setup.
const modelPreparation = hostBackend<ModelPreparation>({
  desktop: async (soul, fallbacks, signal) =>
    (await import('../models/chatModels')).prepareAgentModels(soul, fallbacks, signal),
  preview: async () => undefined,
});

/** The save's scope, its request trace when it keeps one, and its stop signal. */
export interface ReconcileOptions {
  scope?: ChatScope;
  trace?: unknown;
  signal?: AbortSignal;
}

// The project store lives in the desktop app; the browser preview has none.
const projectAssignments = hostBackend<ProjectAssignments | undefined>({
  desktop: NATIVE_PROJECT_ASSIGNMENTS,
  preview: undefined,
});

/** The services of this build: the project store, model preparation and behavior-tree reconciliation. */
export const DEFAULT_CONFIGURATION_SERVICES: ConfigurationServices = {
  get projects() {
    return projectAssignments();
  },
  prepareAgentModels: (soul, fallbacks, signal) => modelPreparation()(soul, fallbacks, signal),
  reconcileBehaviorTree: async (previous, next, { scope, trace, signal }) => {
    const { reconcileBehaviorTree, reconciliationRequestFor } = await import('../workflow/reconciliation');
    const request = reconciliationRequestFor({ ...(scope ? { scope } : {}), ...(trace ? { trace } : {}) });
    return reconcileBehaviorTree(previous, next, request, signal);
  },
};

export async function reconciled(
  services: ConfigurationServices,
  previous: BrivetConfiguration,
  next: BrivetConfiguration,
  options: ReconcileOptions,
): Promise<BrivetConfiguration> {
  return services.reconcileBehaviorTree ? services.reconcileBehaviorTree(previous, next, options) : next;
}
