// Which model answers a Brivet: its soul, then its fallbacks, then models the
// device can route, each try limited by the Brivet's timeout. Failures that
// another model may not share move on; credential and credit failures skip
// the whole provider; anything else ends the attempts.
import { stoppedError } from '../../../kit/stopping';
import { soulAndFallbacks, type ModelChoices } from './fallbackModels';
import { cliSoulKind, modelProvider } from './modelIds';
import { classifyRuntimeError } from './runtimeErrors';

export const NO_MODEL_CONFIGURED = 'No model is configured.';
export const ATTEMPT_TIMED_OUT = 'Model attempt timed out.';

const MAX_ATTEMPTS = 9;
export const DEFAULT_MODEL_TIMEOUT_MS = 45_000;

export interface AttemptingBrivet extends ModelChoices {
  modelTimeoutMs?: unknown;
}

export interface AttemptOptions {
  /** The ids the device could route; asked at most once per call. */
  configuredModels?: () => Promise<string[]>;
  /** Told of every failed try before the next begins; its own failure ends the attempts. */
  failed?: (modelId: string, error: unknown, attemptIndex: number) => Promise<void> | void;
}

export interface AttemptResult<T> {
  model: string;
  value: T;
}

export type Attempt<T> = (modelId: string, attemptSignal: AbortSignal, attemptIndex: number) => Promise<T>;

const LEADING_PREFIX = /^[a-z][a-z0-9-]*:/i;
const LEADING_LETTERS = /^[a-z]+/;

function comparable(id: string): string {
  const bare = id.replace(LEADING_PREFIX, '').toLowerCase();
  const colon = bare.indexOf(':');
  return colon === -1 ? bare : bare.slice(0, colon);
}

function vendorAndName(id: string): [string, string | undefined] {
  const slash = id.indexOf('/');
  return slash === -1 ? [id, undefined] : [id.slice(0, slash), id.slice(slash + 1)];
}

/**
 * How far a candidate is from the model it stands in for: 0 for the same
 * model, 1 for the same vendor and family (the names' leading runs of
 * letters are equal, so "gpt-5" is close to "gpt-4o"), else 2.
 */
export function modelDistance(base: string, candidate: string): number {
  const a = comparable(base);
  const b = comparable(candidate);
  if (a === b) return 0;
  const [vendorA, nameA] = vendorAndName(a);
  const [vendorB, nameB] = vendorAndName(b);
  const familyA = nameA === undefined ? undefined : LEADING_LETTERS.exec(nameA)?.[0];
  const familyB = nameB === undefined ? undefined : LEADING_LETTERS.exec(nameB)?.[0];
  return familyA !== undefined && vendorA === vendorB && familyA === familyB ? 1 : 2;
}

export const modelAffinity = modelDistance;

/**
 * Further models to try after the Brivet's own: one of each provider not yet
 * tried first, nearest first, then the rest. A Brivet of local models only
 * gets local models.
 */
export function configuredFallbackCandidates(
  tried: readonly string[],
  configured: readonly string[],
  skipped: ReadonlySet<string>,
): string[] {
  if (tried.length === 0) return [];
  const seen = new Set(tried.map(modelProvider));
  const localOnly = seen.size === 1 && seen.has('local');
  const ordered = [...new Set(configured)]
    .map((id, index) => ({ id, index, distance: modelDistance(tried[0]!, id) }))
    .sort((a, b) => a.distance - b.distance || a.index - b.index);
  const newProviders: string[] = [];
  const knownProviders: string[] = [];
  for (const { id } of ordered) {
    const provider = modelProvider(id);
    if (tried.includes(id) || skipped.has(provider) || cliSoulKind(id) || (localOnly && provider !== 'local')) continue;
    (seen.has(provider) ? knownProviders : newProviders).push(id);
    seen.add(provider);
  }
  return [...newProviders, ...knownProviders];
}

export const extraRoutes = configuredFallbackCandidates;

function timeoutOf(brivet: AttemptingBrivet): number {
  const { modelTimeoutMs } = brivet;
  return typeof modelTimeoutMs === 'number' && Number.isFinite(modelTimeoutMs) && modelTimeoutMs > 0
    ? modelTimeoutMs
    : DEFAULT_MODEL_TIMEOUT_MS;
}

function stopReason(signal: AbortSignal): unknown {
  return signal.reason ?? stoppedError();
}

async function oneTry<T>(
  attempt: Attempt<T>,
  modelId: string,
  index: number,
  signal: AbortSignal,
  timeoutMs: number,
): Promise<{ ok: true; value: T } | { ok: false; error: unknown; timedOut: boolean }> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort(new Error(ATTEMPT_TIMED_OUT));
  }, timeoutMs);
  const followCaller = () => controller.abort(stoppedError());
  signal.addEventListener('abort', followCaller, { once: true });
  let stopGuard = () => {};
  const guard = new Promise<never>((_, reject) => {
    stopGuard = () => reject(signal.aborted ? stoppedError() : new Error(ATTEMPT_TIMED_OUT));
    controller.signal.addEventListener('abort', stopGuard, { once: true });
  });
  guard.catch(() => {});
  try {
    return { ok: true, value: await Promise.race([attempt(modelId, controller.signal, index), guard]) };
  } catch (error) {
    return { ok: false, error, timedOut };
  } finally {
    clearTimeout(timer);
    signal.removeEventListener('abort', followCaller);
    controller.signal.removeEventListener('abort', stopGuard);
  }
}

export async function runWithModelFallbacks<T>(
  brivet: AttemptingBrivet,
  signal: AbortSignal,
  attempt: Attempt<T>,
  options: AttemptOptions = {},
): Promise<AttemptResult<T>> {
  const models = soulAndFallbacks(brivet);
  const queue = [...models];
  const skipped = new Set<string>();
  const timeoutMs = timeoutOf(brivet);
  let lastError: unknown = new Error(NO_MODEL_CONFIGURED);
  let configuredAsked = false;

  for (let index = 0; index < MAX_ATTEMPTS; index += 1) {
    if (signal.aborted) throw stopReason(signal);
    if (queue.length === 0 && options.configuredModels && !configuredAsked) {
      configuredAsked = true;
      let configured: string[];
      try {
        configured = await options.configuredModels();
      } catch {
        configured = [];
      }
      if (signal.aborted) throw stopReason(signal);
      queue.push(...configuredFallbackCandidates(models, configured, skipped));
    }
    // An empty soul ends the attempts here, fallbacks or not.
    const modelId = queue.shift();
    if (!modelId) break;

    const outcome = await oneTry(attempt, modelId, index, signal, timeoutMs);
    if (outcome.ok) {
      if (signal.aborted) throw stopReason(signal);
      return { model: modelId, value: outcome.value };
    }
    if (signal.aborted) throw outcome.error;
    const error = outcome.timedOut ? new Error(ATTEMPT_TIMED_OUT) : outcome.error;
    lastError = error;
    await options.failed?.(modelId, error, index);
    const category = classifyRuntimeError(error);
    if (category === 'credentials' || category === 'credits') {
      const provider = modelProvider(modelId);
      skipped.add(provider);
      for (let at = queue.length - 1; at >= 0; at -= 1) if (modelProvider(queue[at]!) === provider) queue.splice(at, 1);
    } else if (category !== 'timeout' && category !== 'unavailable' && category !== 'rate-limit') {
      throw error;
    }
  }
  throw lastError;
}
