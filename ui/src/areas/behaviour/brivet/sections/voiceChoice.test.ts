import { describe, expect, it } from 'vitest';
import type { MediaModel } from '../../../data/catalog';
import { savedVoice, speechModelsOf, voiceChange, voiceForExtension, withSpeechModel } from './voiceChoice';

const model = (id: string, voices: string[] = []): MediaModel => ({ id, name: id, inputs: [], outputs: [], voices });
const SPEECH = [
  model('google/gemini-tts', ['Kore', 'Puck']),
  model('elevenlabs/v3', ['Rachel']),
  model('elevenlabs/flash'),
];

describe('the voice choice', () => {
  it.each([
    ['Cartesia, with its fixed model and an empty voice', 'cartesia', { model: 'cartesia/sonic-3.6', voiceId: '' }],
    ['the first model and voice of the extension', 'elevenlabs', { model: 'elevenlabs/v3', voiceId: 'Rachel' }],
    ['an empty model when the catalog has none', 'fish-audio', { model: '', voiceId: '' }],
  ])('starts %s', (_, extension, voice) => {
    expect(voiceForExtension(extension, SPEECH)).toEqual({ extension, ...voice });
  });

  it('removes the voice for "No voice" and keeps only models with the prefix', () => {
    expect(voiceForExtension('', SPEECH)).toBeUndefined();
    expect(speechModelsOf('elevenlabs', SPEECH).map((entry) => entry.id)).toEqual([
      'elevenlabs/v3',
      'elevenlabs/flash',
    ]);
  });

  it('resets the voice to the new model’s first voice, or to the provider default', () => {
    const voice = { extension: 'elevenlabs', model: 'elevenlabs/v3', voiceId: 'Rachel' };
    expect(withSpeechModel(voice, 'elevenlabs/flash', SPEECH)).toEqual({
      ...voice,
      model: 'elevenlabs/flash',
      voiceId: '',
    });
  });

  it.each([
    ['nothing when unchanged', { extension: 'gemini', model: 'google/a', voiceId: '' }, 'same', undefined],
    ['null when removed', { extension: 'gemini', model: 'google/a', voiceId: '' }, undefined, { voice: null }],
    [
      'the new voice',
      undefined,
      { extension: 'gemini', model: 'google/a', voiceId: 'Kore' },
      { voice: { extension: 'gemini', model: 'google/a', voiceId: 'Kore' } },
    ],
    ['nothing while the model is missing', undefined, { extension: 'fish-audio', model: ' ', voiceId: '' }, undefined],
  ] as const)('saves %s', (_, saved, draft, change) => {
    expect(voiceChange(saved, draft === 'same' ? saved : draft)).toEqual(change);
  });

  it.each([
    [{ extension: 'cartesia', model: 'cartesia/x', voiceId: 'v' }, true],
    [{ extension: 'acme', model: 'acme/x', voiceId: '' }, false],
    [{ extension: 'gemini', model: 'google/x' }, false],
    ['gemini', false],
  ])('reads a saved voice %j: %s', (value, known) => {
    expect(savedVoice(value) !== undefined).toBe(known);
  });
});
