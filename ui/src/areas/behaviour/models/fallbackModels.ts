// The models a Brivet tries, in order, after its soul fails.
import { hasControlCharacter } from '../../data/journal/records';
import { exceedsCharacters, isBlank } from '../../../kit/text';

const MAX_FALLBACKS = 8;
export const INVALID_FALLBACKS = 'Fallbacks must be an ordered list of up to eight distinct model IDs.';

function isFallbackId(value: unknown): value is string {
  return (
    typeof value === 'string' &&
    !isBlank(value) &&
    value === value.trim() &&
    !exceedsCharacters(value, 256) &&
    !hasControlCharacter(value)
  );
}

/** A copy of the list; a missing list counts as empty. */
export function validateFallbackModels(value: unknown): string[] {
  if (value === undefined) return [];
  if (
    !Array.isArray(value) ||
    value.length > MAX_FALLBACKS ||
    !value.every(isFallbackId) ||
    new Set(value).size !== value.length
  ) {
    throw new Error(INVALID_FALLBACKS);
  }
  return [...value];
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
