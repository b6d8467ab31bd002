// A Brivet's ordered models: its soul, then the fallbacks it names.

export const INVALID_FALLBACKS = 'Fallbacks must be an ordered list of up to eight distinct model IDs.';

const MAX_FALLBACKS = 8;
const MAX_ID_CHARACTERS = 256;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

function isFallbackId(value: unknown): value is string {
  return (
    typeof value === 'string' &&
    value.trim() !== '' &&
    value === value.trim() &&
    [...value].length <= MAX_ID_CHARACTERS &&
    !CONTROL.test(value)
  );
}

/** The fallback list as saved; a missing list is an empty one. */
export function validateFallbackModels(list: unknown): string[] {
  if (list === undefined || list === null) return [];
  if (!Array.isArray(list) || list.length > MAX_FALLBACKS || !list.every(isFallbackId)) {
    throw new Error(INVALID_FALLBACKS);
  }
  if (new Set(list).size !== list.length) throw new Error(INVALID_FALLBACKS);
  return [...list];
}

export interface ModelChoices {
  soul: string;
  fallbackModels?: unknown;
}

/** The soul followed by the fallbacks, each model once (its first place kept). */
export function soulAndFallbacks(brivet: ModelChoices): string[] {
  return [...new Set([brivet.soul, ...validateFallbackModels(brivet.fallbackModels)])];
}

export const attemptModels = soulAndFallbacks;
