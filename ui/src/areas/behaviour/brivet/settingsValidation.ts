// The one check every change of a Brivet's settings passes, whoever makes
// it: the profile pages, the creator, the command language or a Brivet's own
// settings reply. It never reads the workspace: unique handles, reserved
// names, the Chief of Staff appointment and permissions are the callers'.
import { validateBrivetTools } from '../coding/codingTools';
import { isPlainObject } from '../../data/journal/records';
import { validateFallbackModels } from '../models/fallbackModels';
import { exceedsCharacters, isBlank } from '../../../kit/text';
import { validateUsagePolicy } from '../../data/usage';
import { checkedWorkflow } from '../workflow/behaviorTreeChecks';
import { roleById } from './roleCatalog';

/** Settings as validated: only known keys, normalised. An undefined value removes the field when merged. */
export type BrivetSettings = Record<string, unknown>;

/** The longest base instructions, in characters; the editor stops typing there. */
export const SYSTEM_PROMPT_CHARACTERS = 50_000;

/** Free-text settings and their length limits in characters. */
const TEXT_LIMITS: Readonly<Record<string, number>> = {
  displayName: 200,
  handle: 80,
  title: 500,
  statusText: 2_000,
  soul: 512,
  brainModel: 512,
  systemPrompt: SYSTEM_PROMPT_CHARACTERS,
  visionModel: 512,
  imageModel: 512,
  videoModel: 512,
  audioModel: 512,
};
const NOT_BLANK = new Set(['displayName', 'handle', 'soul']);
const HANDLE = /^[a-z0-9-]+$/;

const CHOICES: Readonly<Record<string, readonly string[]>> = {
  presence: ['online', 'away', 'offline', 'working'],
  brain: ['codex', 'claude', 'opencode', 'cline', 'none'],
  autonomy: ['observe', 'suggest', 'act'],
};

/** Whole-number settings: their range, and the sentence that refuses anything else. */
const INTEGER_RANGES: Readonly<Record<string, { min: number; max: number; refusal: string }>> = {
  extroversion: { min: 0, max: 100, refusal: 'Invalid extroversion.' },
  contention: { min: 0, max: 100, refusal: 'Invalid contention.' },
  contextMessages: { min: 1, max: 150, refusal: 'Invalid contextMessages.' },
  modelTimeoutMs: { min: 1_000, max: 180_000, refusal: 'Invalid model timeout.' },
};

const FLAGS: Readonly<Record<string, string>> = {
  canPassThroughBrainResults: 'Invalid coding output setting.',
  runtimeInstructionsDisabled: 'Invalid runtime instructions setting.',
  woke: 'Invalid woke setting.',
};

const ERROR_STRATEGIES = ['manager-first', 'self-first', 'notify-only'];

const VOICE_PREFIXES: Readonly<Record<string, string>> = {
  elevenlabs: 'elevenlabs/',
  'fish-audio': 'fish-audio/',
  gemini: 'google/',
  cartesia: 'cartesia/',
};
const VOICE_KEYS = new Set(['extension', 'model', 'voiceId']);

function refuse(sentence: string): never {
  throw new Error(sentence);
}

function checkedText(key: string, value: unknown, limit: number): string {
  if (typeof value !== 'string' || exceedsCharacters(value, limit) || (NOT_BLANK.has(key) && isBlank(value))) {
    refuse(`Invalid ${key}.`);
  }
  if (key === 'handle' && !HANDLE.test(value)) refuse('Invalid handle.');
  return value;
}

function checkedInteger(value: unknown, range: { min: number; max: number; refusal: string }): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < range.min || value > range.max) {
    refuse(range.refusal);
  }
  return value;
}

function checkedVoice(value: unknown): { extension: string; model: string; voiceId: string } | undefined {
  if (value === null || value === undefined) return undefined;
  if (!isPlainObject(value) || Object.keys(value).some((key) => !VOICE_KEYS.has(key))) refuse('Invalid voice.');
  const { extension, model, voiceId } = value;
  const prefix = typeof extension === 'string' ? VOICE_PREFIXES[extension] : undefined;
  if (
    prefix === undefined ||
    typeof model !== 'string' ||
    model === '' ||
    exceedsCharacters(model, 512) ||
    typeof voiceId !== 'string' ||
    exceedsCharacters(voiceId, 256)
  ) {
    refuse('Invalid voice.');
  }
  if (!model.startsWith(prefix)) refuse('The voice model must belong to its extension.');
  return { extension: extension as string, model, voiceId };
}

function checkedSetting(key: string, value: unknown): unknown {
  const textLimit = TEXT_LIMITS[key];
  if (textLimit !== undefined) return checkedText(key, value, textLimit);
  const choices = CHOICES[key];
  if (choices !== undefined) return choices.includes(value as string) ? value : refuse(`Invalid ${key}.`);
  const range = INTEGER_RANGES[key];
  if (range !== undefined) return checkedInteger(value, range);
  const flagRefusal = FLAGS[key];
  if (flagRefusal !== undefined) return typeof value === 'boolean' ? value : refuse(flagRefusal);
  switch (key) {
    case 'tools':
      return validateBrivetTools(value);
    case 'roleId':
      if (value === null || (typeof value === 'string' && roleById(value))) return value;
      return refuse('Choose a listed agent role or null for a custom role.');
    case 'runtimePrompt':
      if (value === null || (typeof value === 'string' && !exceedsCharacters(value, 50_000))) return value;
      return refuse('Invalid runtime prompt.');
    case 'fallbackModels':
      return validateFallbackModels(value);
    case 'errorStrategy':
      return ERROR_STRATEGIES.includes(value as string) ? value : refuse('Invalid error strategy.');
    case 'usagePolicy':
      return validateUsagePolicy(value);
    case 'voice':
      return checkedVoice(value);
    case 'workflow':
      return checkedWorkflow(value);
    default:
      return refuse(`Unknown or protected setting: ${key}.`);
  }
}

/**
 * A new object with the validated settings, normalised. The first invalid
 * key, in the input's own order, refuses the whole change.
 */
export function validateBrivetSettings(value: unknown): BrivetSettings {
  if (!isPlainObject(value)) refuse('Settings must be an object.');
  const settings: BrivetSettings = {};
  for (const [key, setting] of Object.entries(value)) settings[key] = checkedSetting(key, setting);
  return settings;
}

/**
 * A saved record with validated settings laid over it. A removed voice is
 * dropped, a new brain without its own model drops the old brain's model,
 * and a Brivet without a brain neither keeps a brain model nor passes coding
 * output through.
 */
export function withSettings<T extends Record<string, unknown>>(saved: T, settings: BrivetSettings): T {
  const next: Record<string, unknown> = { ...saved, ...settings };
  for (const [key, value] of Object.entries(settings)) if (value === undefined) delete next[key];
  if (next.brain !== saved.brain && !Object.hasOwn(settings, 'brainModel')) delete next.brainModel;
  if (next.brain === 'none') {
    delete next.brainModel;
    next.canPassThroughBrainResults = false;
  }
  return next as T;
}
