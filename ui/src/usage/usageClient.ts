// The interface side of usage admission: policies are checked before they are
// saved, and every model or CLI request is bracketed by a reservation and a
// settlement. Outside the desktop app there is no accounting, so policies
// that need it are refused.
import type { ChatScope } from '../journal/records';
import { invoke, isDesktop } from '../native';
import { errorMessage } from '../shell/errorMessage';
import { utf8Length } from '../journal/records';

export const USAGE_LIMIT_KEYS = [
  'maxEvents',
  'maxEventsPerHour',
  'maxTokens',
  'maxTokensPerHour',
  'maxTokensPerRequest',
  'maxCliRunsPerHour',
] as const;

export type UsageLimitKey = (typeof USAGE_LIMIT_KEYS)[number];

export interface UsageScript {
  executable: string;
  source: string;
  args?: string[];
  timeoutMs?: number;
}

export type UsagePolicy = Partial<Record<UsageLimitKey, number>> & { script?: UsageScript; rule?: string };

export interface UsageSummary {
  tokens: number;
  tokensHour: number;
  events: number;
  eventsHour: number;
  cliRunsHour: number;
}

export interface UsageReservation {
  maxOutputTokens: number;
  summary: UsageSummary;
}

export interface UsagePermit {
  scope: ChatScope;
  brivetId: string;
  requestId: string;
}

export interface UsageRequest {
  requestId: string;
  action: 'model' | 'cli';
  target: string;
  inputTokens?: number;
}

export interface UsageContext {
  scope: ChatScope;
  brivet: { id: string; usagePolicy?: unknown };
  eventType?: string;
  channelId?: string;
  conversationKind?: string;
  event?: unknown;
}

/** A refused reservation; the conversation engine treats it as a policy failure. */
export class UsageDenied extends Error {
  override name = 'UsageDenied';
}

export const USAGE_CHANGED_EVENT = 'brivet-usage-changed';
const MAX_LIMIT = 1_000_000_000_000;
const PREVIEW_OUTPUT_ALLOWANCE = 4_096;
const SCRIPT_KEYS = new Set(['executable', 'args', 'source', 'timeoutMs']);

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function validScript(script: Record<string, unknown>): UsageScript | undefined {
  const { executable, source, args, timeoutMs } = script;
  if (Object.keys(script).some((key) => !SCRIPT_KEYS.has(key))) return undefined;
  if (
    typeof executable !== 'string' ||
    executable.trim() === '' ||
    executable.length > 4_096 ||
    /[\u0000-\u001f\u007f]/.test(executable)
  ) {
    return undefined;
  }
  if (typeof source !== 'string' || source.trim() === '' || utf8Length(source) > 65_536) return undefined;
  if (
    args !== undefined &&
    !(
      Array.isArray(args) &&
      args.length <= 32 &&
      args.every((arg) => typeof arg === 'string' && arg.length <= 4_096 && !arg.includes('\u0000'))
    )
  ) {
    return undefined;
  }
  if (timeoutMs !== undefined && !(Number.isInteger(timeoutMs) && (timeoutMs as number) >= 100 && (timeoutMs as number) <= 30_000)) {
    return undefined;
  }
  return {
    executable,
    source,
    ...(args === undefined ? {} : { args: [...(args as string[])] }),
    ...(timeoutMs === undefined ? {} : { timeoutMs: timeoutMs as number }),
  };
}

/** A normalised copy of a usage policy, or an error naming the first fault. */
export function validateUsagePolicy(policy: unknown): UsagePolicy {
  if (!isObject(policy)) throw new Error('Usage policy must be an object.');
  const copy: UsagePolicy = {};
  for (const [key, value] of Object.entries(policy)) {
    if ((USAGE_LIMIT_KEYS as readonly string[]).includes(key)) {
      if (typeof value !== 'number' || !Number.isSafeInteger(value) || value < 0 || value > MAX_LIMIT) {
        throw new Error(`Invalid usage limit: ${key}.`);
      }
      copy[key as UsageLimitKey] = value;
    } else if (key === 'script') {
      if (!isObject(value)) throw new Error('Usage script must be an object.');
      const script = validScript(value);
      if (!script) throw new Error('Invalid usage script executable, source, arguments, or timeout.');
      copy.script = script;
    } else if (key === 'rule') {
      if (typeof value !== 'string' || utf8Length(value) > 16_000) {
        throw new Error('Usage rule must be at most 16,000 bytes.');
      }
      copy.rule = value;
    } else {
      throw new Error(`Unknown usage policy field: ${key}.`);
    }
  }
  if (copy.script && copy.rule !== undefined && copy.rule.trim() !== '') {
    throw new Error('Choose a usage script or a legacy rule, not both.');
  }
  return copy;
}

/** Validates a policy locally and, in the desktop app, natively (the rule and script compile there). */
export async function checkUsagePolicy(policy: unknown): Promise<void> {
  const normalized = validateUsagePolicy(policy);
  if (isDesktop()) {
    await invoke<null>('brivet_usage_validate', { policy: normalized });
    return;
  }
  if (normalized.script || (normalized.rule !== undefined && normalized.rule.trim() !== '')) {
    throw new Error('Usage scripts require the local desktop app.');
  }
}

export async function readUsageSummary(scope: ChatScope, brivetId: string): Promise<UsageSummary> {
  if (!isDesktop()) throw new Error('Usage accounting is available in the local desktop app.');
  return invoke<UsageSummary>('brivet_usage_summary', { scope, brivetId });
}

/** Tells open usage views that the counters changed. */
export function notifyUsageChanged(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(USAGE_CHANGED_EVENT));
}

function orNull<T>(value: T | undefined): T | null {
  return value === undefined || value === '' ? null : value;
}

/**
 * Runs one model or CLI request inside a usage reservation. The reservation
 * is always followed by exactly one settlement, whatever `run` does.
 */
export async function withUsagePermit<T>(
  context: UsageContext,
  request: UsageRequest,
  run: (permit: UsagePermit | null, maxOutputTokens: number, reportTokens: (tokens: unknown) => void) => Promise<T>,
): Promise<T> {
  const policy = validateUsagePolicy(context.brivet.usagePolicy ?? {});
  if (!isDesktop()) {
    if (Object.keys(policy).length > 0) throw new UsageDenied('Usage-controlled Brivets require the local desktop app.');
    return run(null, PREVIEW_OUTPUT_ALLOWANCE, () => {});
  }
  const permit: UsagePermit = { scope: context.scope, brivetId: context.brivet.id, requestId: request.requestId };
  let reservation: UsageReservation;
  try {
    reservation = await invoke<UsageReservation>('brivet_usage_reserve', {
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
  let outcome: { ok: true; value: T } | { ok: false; error: unknown };
  try {
    outcome = { ok: true, value: await run(permit, reservation.maxOutputTokens, reportTokens) };
  } catch (error) {
    outcome = { ok: false, error };
  }
  // A failed settlement replaces the run's outcome: the reservation stays charged.
  await invoke<null>('brivet_usage_settle', { permit, tokens: reported });
  notifyUsageChanged();
  if (!outcome.ok) throw outcome.error;
  return outcome.value;
}
