// The reliability section's draft: the ordered fallback models, the time one
// model attempt may take, and what happens after an error. The three are
// saved together.

export const MAX_FALLBACK_MODELS = 8;
export const DEFAULT_MODEL_TIMEOUT_MS = 45_000;
export const TIMEOUT_REFUSAL = 'Enter a value from 1 to 180 seconds.';
export const TIMEOUT_STATUS = 'Enter a valid timeout to save changes.';

export const ERROR_STRATEGY_OPTIONS: readonly { value: string; label: string }[] = [
  { value: 'manager-first', label: 'Ask a manager, then try self recovery' },
  { value: 'self-first', label: 'Try self recovery, then ask a manager' },
  { value: 'notify-only', label: 'Record and notify the hierarchy' },
];

export interface ReliabilityDraft {
  fallbackModels: string[];
  /** Seconds as typed. */
  timeout: string;
  errorStrategy: string;
}

export function reliabilityOf(brivet: Record<string, unknown>): ReliabilityDraft {
  const fallbacks = Array.isArray(brivet.fallbackModels)
    ? brivet.fallbackModels.filter((id): id is string => typeof id === 'string')
    : [];
  const timeoutMs = typeof brivet.modelTimeoutMs === 'number' ? brivet.modelTimeoutMs : DEFAULT_MODEL_TIMEOUT_MS;
  const strategy = typeof brivet.errorStrategy === 'string' ? brivet.errorStrategy : 'manager-first';
  return { fallbackModels: fallbacks, timeout: String(timeoutMs / 1000), errorStrategy: strategy };
}

/** The timeout in milliseconds when the seconds typed are from 1 to 180. */
export function timeoutMilliseconds(text: string): number | undefined {
  if (text.trim() === '') return undefined;
  const seconds = Number(text);
  if (!Number.isFinite(seconds) || seconds < 1 || seconds > 180) return undefined;
  return Math.round(seconds * 1000);
}

/** What the section saves, or nothing while the timeout is invalid. */
export function reliabilityChanges(draft: ReliabilityDraft): Record<string, unknown> | undefined {
  const modelTimeoutMs = timeoutMilliseconds(draft.timeout);
  if (modelTimeoutMs === undefined) return undefined;
  return { fallbackModels: draft.fallbackModels, modelTimeoutMs, errorStrategy: draft.errorStrategy };
}

/** A fallback is added once, never the soul itself, and only while fewer than eight are listed. */
export function withFallback(fallbacks: readonly string[], model: string, soul: string): string[] {
  const id = model.trim();
  if (id === '' || id === soul || fallbacks.includes(id) || fallbacks.length >= MAX_FALLBACK_MODELS) {
    return [...fallbacks];
  }
  return [...fallbacks, id];
}

/** The list with one entry moved up (-1) or down (+1); out of range changes nothing. */
export function movedFallback(fallbacks: readonly string[], index: number, step: -1 | 1): string[] {
  const target = index + step;
  const next = [...fallbacks];
  if (target < 0 || target >= next.length || index < 0 || index >= next.length) return next;
  [next[index], next[target]] = [next[target]!, next[index]!];
  return next;
}
