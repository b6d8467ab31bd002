// The interface side of usage admission: policies are checked before they are
// saved, and every model or CLI request is bracketed by a reservation and a
// settlement (admission.ts). Outside the desktop app there is no accounting,
// so policies that need it are refused.
import type { ChatScope } from '../journal/records';
import { hostBackend } from '../../../native/backend';
import { desktopAdmission, previewAdmission, type PermittedRun } from './admission';
import { validateUsagePolicy } from './policy';
import type { UsageContext, UsageRequest, UsageSummary } from '../../../native/records/usage';

export { USAGE_CHANGED_EVENT, UsageDenied, notifyUsageChanged } from './admission';
export { validateUsagePolicy } from './policy';
export * from '../../../native/records/usage';

const admission = hostBackend({ desktop: desktopAdmission, preview: previewAdmission });

/** Validates a policy locally and, in the desktop app, natively (the rule and script compile there). */
export async function checkUsagePolicy(policy: unknown): Promise<void> {
  await admission().check(validateUsagePolicy(policy));
}

export function readUsageSummary(scope: ChatScope, brivetId: string): Promise<UsageSummary> {
  return admission().summary(scope, brivetId);
}

/**
 * Runs one model or CLI request inside a usage reservation. The reservation
 * is always followed by exactly one settlement, whatever `run` does.
 */
export async function withUsagePermit<T>(
  context: UsageContext,
  request: UsageRequest,
  run: PermittedRun<T>,
): Promise<T> {
  const policy = validateUsagePolicy(context.brivet.usagePolicy ?? {});
  return admission().admit(context, policy, request, run);
}
