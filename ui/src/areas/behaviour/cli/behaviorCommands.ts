// behavior.show and behavior.set: a Brivet's behavior tree, read by the Brivet
// itself or its hierarchical managers, and changed only at a manager's request.
import { validateBrivetSettings } from '../brivet/settingsValidation';
import { emptyBehaviorTree } from '../workflow/behaviorTreeChecks';
import { isHierarchicalManager } from '../../data/workspace/rules';
import type { BrivetConfiguration } from '../../data/workspace/types';
import { hasOnlyKeys } from './checks';
import { resolveBrivet } from './resolve';
import { applyZeusPolicy, stopIfAborted, type CommandRun } from './run';

function behaviorTarget(run: CommandRun, set: boolean): { brivet: BrivetConfiguration; requester: string | undefined } {
  applyZeusPolicy(run);
  const allowed = set ? ['command', 'brivet', 'workflow'] : ['command', 'brivet'];
  if (!hasOnlyKeys(run.request, allowed)) throw new Error('Invalid behavior command fields.');
  const brivet = resolveBrivet(run, run.request.brivet, true);
  const { context, snapshot } = run;
  if (context && brivet.id !== context.brivetId) {
    throw new Error('A Brivet can only access its own behavior tree through the CLI.');
  }
  const requester = context ? context.requestActorId : snapshot.me.id;
  if (
    (!context || set) &&
    (requester === undefined || !isHierarchicalManager(snapshot.orgChart, requester, brivet.id))
  ) {
    throw new Error('Only a hierarchical manager can request behavior-tree changes or inspect another Brivet’s tree.');
  }
  return { brivet, requester };
}

function showBehavior(run: CommandRun) {
  const { brivet } = behaviorTarget(run, false);
  return Promise.resolve({ brivetId: brivet.id, workflow: brivet.workflow ?? emptyBehaviorTree() });
}

async function setBehavior(run: CommandRun) {
  const { brivet, requester } = behaviorTarget(run, true);
  const settings = validateBrivetSettings({ workflow: run.request.workflow });
  const { context } = run;
  if (context?.expectedBrivet && JSON.stringify(brivet) !== JSON.stringify(context.expectedBrivet)) {
    throw new Error('This Brivet changed. Reload before saving its behavior tree.');
  }
  stopIfAborted(context?.signal);
  const committed = await run.services.setBrivetSettings(
    brivet.id,
    settings,
    brivet,
    requester!,
    context?.signal,
    context?.trace,
  );
  return { saved: true as const, brivetId: committed.id, workflow: committed.workflow };
}

export const BEHAVIOR_COMMANDS = {
  'behavior.show': showBehavior,
  'behavior.set': setBehavior,
};
