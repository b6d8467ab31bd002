// The voice part of the abilities panel: which extension speaks, with which
// speech model and voice, and the change it saves.
import type { MediaModel } from '../../../data/catalog';
import { VOICE_PROVIDERS } from '../../../data/media/voice';
import type { Voice } from '../../../../native/nativeRecords';

export const CARTESIA_MODEL = 'cartesia/sonic-3.6';
export const NO_VOICE = '';

function prefixOf(extension: string): string | undefined {
  return VOICE_PROVIDERS.find((provider) => provider.id === extension)?.modelPrefix;
}

/** The saved voice, when it names a known extension. */
export function savedVoice(value: unknown): Voice | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const { extension, model, voiceId } = value as Record<string, unknown>;
  if (typeof extension !== 'string' || typeof model !== 'string' || typeof voiceId !== 'string') return undefined;
  return prefixOf(extension) === undefined ? undefined : { extension, model, voiceId };
}

/** The catalog's speech models of an extension (those whose id has its prefix). */
export function speechModelsOf(extension: string, speech: readonly MediaModel[]): MediaModel[] {
  const prefix = prefixOf(extension);
  return prefix === undefined ? [] : speech.filter((model) => model.id.startsWith(prefix));
}

/** The voice a newly chosen extension starts with; "No voice" gives none. */
export function voiceForExtension(extension: string, speech: readonly MediaModel[]): Voice | undefined {
  if (prefixOf(extension) === undefined) return undefined;
  if (extension === 'cartesia') return { extension, model: CARTESIA_MODEL, voiceId: '' };
  const first = speechModelsOf(extension, speech)[0];
  return { extension, model: first?.id ?? '', voiceId: first?.voices[0] ?? '' };
}

/** A new speech model starts with its first voice. */
export function withSpeechModel(voice: Voice, model: string, speech: readonly MediaModel[]): Voice {
  const voices = speech.find((entry) => entry.id === model)?.voices ?? [];
  return { ...voice, model, voiceId: voices[0] ?? '' };
}

/**
 * The voice to save when it differs from the saved one: null removes it. A
 * voice without a model is still being chosen and saves nothing.
 */
export function voiceChange(saved: Voice | undefined, draft: Voice | undefined): { voice: Voice | null } | undefined {
  if (JSON.stringify(saved) === JSON.stringify(draft)) return undefined;
  if (!draft) return { voice: null };
  return draft.model.trim() === '' ? undefined : { voice: draft };
}
