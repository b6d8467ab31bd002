// What a Featherless failure means for the person: the error's code (its
// aliases folded together, its message read for what the code leaves out)
// turned into one sentence.

const CODE = /^[a-zA-Z0-9_.:-]{1,80}$/;

const ALIASES: Record<string, string> = {
  model_cold: 'model_loading',
  model_not_ready: 'model_loading',
  model_not_ready_for_inference: 'model_loading',
  no_valid_executor: 'no_available_executors',
  no_available_executor: 'no_available_executors',
  no_available_workers: 'no_available_executors',
  model_capacity_exceeded: 'no_available_executors',
  insufficient_capacity: 'no_available_executors',
  capacity_exceeded: 'no_available_executors',
  capacity_exhausted: 'no_available_executors',
  max_context_length_exceeded: 'context_length_exceeded',
  context_window_exceeded: 'context_length_exceeded',
  context_limit_exceeded: 'context_length_exceeded',
  input_too_long: 'context_length_exceeded',
  prompt_too_long: 'context_length_exceeded',
  concurrent_request_limit_exceeded: 'concurrency_limit_exceeded',
  too_many_concurrent_requests: 'concurrency_limit_exceeded',
};

// The message, when it says more than the code, decides: first match wins.
const MESSAGE_CODES: readonly [RegExp, string][] = [
  [
    /no (?:available |healthy |valid )?(?:executor|worker)s?|model (?:is )?(?:cold|loading|not loaded|not ready|warming)/,
    'model_loading',
  ],
  [
    /context (?:length|window)|maximum (?:sequence|context) length|(?:prompt|input) (?:is )?too long/,
    'context_length_exceeded',
  ],
  [/concurren(?:cy|t).*(?:limit|exceed)|(?:limit|exceed).*concurren(?:cy|t)/, 'concurrency_limit_exceeded'],
  [/rate limit/, 'rate_limit_exceeded'],
  [/invalid api key|api key (?:is )?invalid/, 'invalid_api_key'],
];

const SENTENCES: readonly [readonly string[], string][] = [
  [
    ['401', 'invalid_api_key', 'authentication_error'],
    'Featherless rejected the saved key. Reconnect Featherless in Settings.',
  ],
  [
    ['403', 'permission_denied', 'model_access_denied'],
    'Your Featherless credentials cannot access this model. Check your plan and Hugging Face model access.',
  ],
  [
    ['404', 'model_not_found', 'model_unavailable'],
    'This model is currently unavailable on Featherless. Review its model setup.',
  ],
  [
    ['context_length_exceeded'],
    'This conversation is too large for the Featherless model. Reduce its context or start a new chat.',
  ],
  [
    ['402', 'insufficient_quota', 'insufficient_credits'],
    'Featherless needs an active plan or more credits before it can reply.',
  ],
  [
    ['429', 'rate_limit_exceeded', 'rate_limit_error'],
    'Featherless is rate limiting requests. Wait a moment and try again.',
  ],
  [
    ['concurrency_limit_exceeded'],
    'Featherless is rate limiting concurrent requests. Wait for another request to finish and try again.',
  ],
  [
    ['model_loading'],
    'This Featherless model is temporarily unavailable while loading or waiting for a worker. Wait a moment and try again.',
  ],
  [
    ['no_available_executors', 'no_executor_available'],
    'This Featherless model is temporarily unavailable because no worker is ready. Wait a moment and try again.',
  ],
  [
    ['model_not_loaded'],
    'This Featherless model is temporarily unavailable while loading. Wait a moment and try again.',
  ],
  [
    ['500', '502', '503', 'server_error', 'internal_error'],
    'Featherless is temporarily unavailable. Try again shortly.',
  ],
  [['timeout', '408', '504'], 'Featherless timed out. Try again.'],
];

function codeText(value: unknown): string | undefined {
  if (typeof value !== 'string' && typeof value !== 'number') return undefined;
  const text = String(value);
  return CODE.test(text) ? text.toLowerCase().replaceAll('-', '_') : undefined;
}

function codeOf(value: unknown): string {
  if (typeof value !== 'object' || value === null) return '';
  const { code, type, message } = value as Record<string, unknown>;
  let found = codeText(code) ?? codeText(type) ?? '';
  found = ALIASES[found] ?? found;
  if (typeof message === 'string') {
    const text = message.slice(0, 4096).toLowerCase();
    const read = MESSAGE_CODES.find(([pattern]) => pattern.test(text));
    if (read) found = read[1];
  }
  return found;
}

export function featherlessReplyError(value: unknown): Error {
  const code = codeOf(value);
  const known = SENTENCES.find(([codes]) => codes.includes(code));
  if (known) return new Error(known[1]);
  return new Error(
    code === ''
      ? 'Featherless could not finish the reply. Try again or review the model setup.'
      : `Featherless could not finish the reply (code ${code}). Try again or review the model setup.`,
  );
}

export const featherlessStreamError = featherlessReplyError;
