// Admission of one model or CLI request. The desktop app reserves usage
// natively, runs the request, and settles what it used; the browser preview
// has no accounting, so it runs only Brivets without a policy.
import { invoke } from '../../../native';
import { errorMessage } from '../../../kit/errorMessage';
import { noteChange } from '../workspace/workspaceStore';
import type { ChatScope } from '../journal/records';
import { needsNativeRuntime } from './policy';
import type {
  UsageContext,
  UsagePermit,
  UsagePolicy,
  UsageRequest,
  UsageReservation,
  UsageSummary,
} from '../../../native/records/usage';

/** A refused reservation; the conversation engine treats it as a policy failure. */
export class UsageDenied extends Error {
  override name = 'UsageDenied';
}

export const USAGE_CHANGED_EVENT = 'brivet-usage-changed';

/** Tells open usage views that the counters changed: the window event, and the workspace store's counter. */
export function notifyUsageChanged(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(USAGE_CHANGED_EVENT));
  noteChange('usage');
}

export type PermittedRun<T> = (
  permit: UsagePermit | null,
  maxOutputTokens: number,
  reportTokens: (tokens: unknown) => void,
) => Promise<T>;

export interface UsageAdmission {
  /** Checks a normalised policy where it will run. */
  check(policy: UsagePolicy): Promise<void>;
  summary(scope: ChatScope, brivetId: string): Promise<UsageSummary>;
  /** Runs one request under the Brivet's (normalised) policy. */
  admit<T>(context: UsageContext, policy: UsagePolicy, request: UsageRequest, run: PermittedRun<T>): Promise<T>;
}

function orNull<T>(value: T | undefined): T | null {
  return value === undefined || value === '' ? null : value;
}

export const desktopAdmission: UsageAdmission = {
  async check(policy) {
    await invoke('brivet_usage_validate', { policy });
  },

  summary: (scope, brivetId) => invoke('brivet_usage_summary', { scope, brivetId }),

  // The reservation is always followed by exactly one settlement, whatever `run` does.
  async admit(context, policy, request, run) {
    const permit: UsagePermit = { scope: context.scope, brivetId: context.brivet.id, requestId: request.requestId };
    let reservation: UsageReservation;
    try {
      reservation = await invoke('brivet_usage_reserve', {
        scope: context.scope,
        brivetId: context.brivet.id,
        policy,
        request: {
          ...request,
          inputTokens: request.inputTokens ?? 0,
          eventType: orNull(context.eventType),
          channelId: orNull(context.channelId),
          conversationKind: orNull(context.conversationKind),
          event: orNull(context.event),
        },
      });
    } catch (error) {
      throw new UsageDenied(errorMessage(error));
    }
    notifyUsageChanged();

    let reported: number | null = null;
    const reportTokens = (tokens: unknown) => {
      if (typeof tokens === 'number' && Number.isSafeInteger(tokens) && tokens >= 0) reported = tokens;
    };
    let outcome: { ok: true; value: Awaited<ReturnType<typeof run>> } | { ok: false; error: unknown };
    try {
      outcome = { ok: true, value: await run(permit, reservation.maxOutputTokens, reportTokens) };
    } catch (error) {
      outcome = { ok: false, error };
    }
    // A failed settlement replaces the run's outcome: the reservation stays charged.
    await invoke('brivet_usage_settle', { permit, tokens: reported });
    notifyUsageChanged();
    if (!outcome.ok) throw outcome.error;
    return outcome.value;
  },
};

const PREVIEW_OUTPUT_ALLOWANCE = 4_096;

export const previewAdmission: UsageAdmission = {
  async check(policy) {
    if (needsNativeRuntime(policy)) throw new Error('Usage scripts require the local desktop app.');
  },

  async summary() {
    throw new Error('Usage accounting is available in the local desktop app.');
  },

  async admit(_context, policy, _request, run) {
    if (Object.keys(policy).length > 0)
      throw new UsageDenied('Usage-controlled Brivets require the local desktop app.');
    return run(null, PREVIEW_OUTPUT_ALLOWANCE, () => {});
  },
};
