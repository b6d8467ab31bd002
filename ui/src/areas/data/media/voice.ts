// Speech of a Brivet's voice: previews on the settings page and "Read aloud"
// on replies. The audio comes back as a data URL for an audio element.
import { invoke } from '../../../native';
import type { Voice } from '../../../native/nativeRecords';

export interface VoiceProvider {
  id: 'elevenlabs' | 'fish-audio' | 'gemini' | 'cartesia';
  name: string;
  modelPrefix: string;
  transport: 'openrouter' | 'direct';
}

export const VOICE_PROVIDERS: readonly VoiceProvider[] = [
  { id: 'elevenlabs', name: 'ElevenLabs', modelPrefix: 'elevenlabs/', transport: 'openrouter' },
  { id: 'fish-audio', name: 'Fish Audio', modelPrefix: 'fish-audio/', transport: 'openrouter' },
  { id: 'gemini', name: 'Gemini Voices', modelPrefix: 'google/', transport: 'openrouter' },
  { id: 'cartesia', name: 'Cartesia Voices', modelPrefix: 'cartesia/', transport: 'direct' },
];

export const VOICE_PREVIEW_TEXT = 'Hello! I am your Brivet. How can I help today?';
export const READ_ALOUD_LIMIT = 4_000;

/** The first 4,000 characters (code points, so no character is split) that are read aloud. */
export function readAloudText(body: string): string {
  return Array.from(body).slice(0, READ_ALOUD_LIMIT).join('');
}

/** The note beside "Read aloud" when only the start of a reply is read. */
export function readAloudNote(body: string): string {
  return Array.from(body).length > READ_ALOUD_LIMIT ? ' Reads the first 4,000 characters.' : '';
}

/** Whose key a voice speaks with, for the note under the voice id. */
export function voiceKeyNote(extension: string): string {
  const key = extension === 'cartesia' ? 'Uses your Cartesia key.' : 'Uses your saved OpenRouter key.';
  return `${key} Voice IDs are specific to the selected provider and model.`;
}

/** The text spoken in the voice, as a playable data URL. */
export function speak(voice: Voice, text: string): Promise<string> {
  return invoke('brivet_voice_preview', {
    voice: { extension: voice.extension, model: voice.model, voiceId: voice.voiceId },
    text,
  });
}
