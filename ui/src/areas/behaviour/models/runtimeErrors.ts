// Every failure of a model request, sorted into the few categories the rest
// of the interface reports and decides on: which failures move on to the next
// model, which skip a whole provider, and which end the attempts.

export type RuntimeErrorCategory =
  'timeout' | 'unavailable' | 'rate-limit' | 'credentials' | 'credits' | 'policy' | 'cancelled' | 'runtime';

const SUMMARIES: Record<RuntimeErrorCategory, string> = {
  timeout: 'The model request timed out.',
  unavailable: 'The model or connection was unavailable.',
  'rate-limit': 'The provider rate limited the request.',
  credentials: 'Model credentials need attention.',
  credits: 'Provider credits need attention.',
  policy: 'A local usage policy blocked the operation.',
  cancelled: 'The operation was cancelled.',
  runtime: 'The operation failed in the runtime.',
};

// Tested in this order: the first that matches decides.
const RULES: readonly [RuntimeErrorCategory, RegExp][] = [
  ['cancelled', /abort|reply stopped|cancelled/i],
  ['rate-limit', /rate[ _-]?limit|\b429\b/i],
  [
    'credentials',
    /credential|saved key|key is required|rejected (?:this|the) key|connect .+ in Settings|reconnect|authentication|unauthorized|\b40[13]\b/i,
  ],
  ['credits', /credits|payment|\b402\b/i],
  ['policy', /usage|budget|limit.*(reached|exceeded)|denied/i],
  ['timeout', /timed? out|timeout/i],
  [
    'unavailable',
    /no endpoints?|model[_ -]not[_ -]found|model.*(?:retired|not (?:currently )?(?:active|available))|account cannot access this model|could not check this .*model/i,
  ],
  [
    'unavailable',
    /Install the .* CLI|unavailable|no longer available|could not (?:reach|retrieve .*models)|connection|interrupted|no text|did not return|not return a response|\b(?:404|5\d\d)\b|set up this Brivet.s model/i,
  ],
];

interface ErrorLike {
  name?: unknown;
  message?: unknown;
  cause?: unknown;
}

function isErrorLike(value: unknown): value is ErrorLike {
  return typeof value === 'object' && value !== null && typeof (value as ErrorLike).message === 'string';
}

function textOf(value: unknown): string {
  if (isErrorLike(value)) return value.message as string;
  if (typeof value === 'string') return value;
  try {
    return String(value);
  } catch {
    return '';
  }
}

export function classifyRuntimeError(error: unknown): RuntimeErrorCategory {
  const seen = new Set<unknown>();
  let current = error;
  // Client libraries wrap the fetcher's own error as the cause of theirs.
  while (isErrorLike(current) && !seen.has(current)) {
    if (current.name === 'UsageDenied') return 'policy';
    if (!isErrorLike(current.cause)) break;
    seen.add(current);
    current = current.cause;
  }
  const text = textOf(current);
  for (const [category, pattern] of RULES) if (pattern.test(text)) return category;
  return 'runtime';
}

export function runtimeErrorSummary(error: unknown): string {
  return SUMMARIES[classifyRuntimeError(error)];
}

/** Failures after which the next model is worth a try. */
export function isRetryableModelError(error: unknown): boolean {
  const category = classifyRuntimeError(error);
  return category === 'timeout' || category === 'unavailable' || category === 'rate-limit';
}
