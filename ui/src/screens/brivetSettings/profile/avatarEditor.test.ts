import { describe, expect, it } from 'vitest';
import type { MediaModel } from '../../../areas/data/catalog';
import {
  AVATAR_STYLES,
  avatarPrompt,
  filteredImageModels,
  imageModelProvider,
  imageModelProviders,
  regeneratedAvatarPrompt,
} from './avatarEditor';

const model = (id: string, name: string): MediaModel => ({ id, name, inputs: [], outputs: [], voices: [] });
const MODELS = [
  model('openai/gpt-image-1', 'OpenAI: GPT Image 1'),
  model('black-forest-labs/flux-pro', 'Black Forest Labs: FLUX Pro'),
  model('openai/dall-e-3', 'OpenAI: DALL·E 3'),
  model('stability/sdxl', 'SDXL'),
];

describe('the avatar prompt', () => {
  it('names the Brivet twice and uses the given style', () => {
    expect(avatarPrompt('Persephone', AVATAR_STYLES[2])).toBe(
      'Create a distinctive square (1:1) social profile avatar for Persephone, an AI coworker. Inspired by the character and mythology of Persephone. Graphic novel illustration, bold shapes, dramatic lighting, clean background, centered head and shoulders filling the square frame edge to edge, no borders, padding, letterboxing, or text.',
    );
  });

  it.each([
    ['the next style', avatarPrompt('Ana', AVATAR_STYLES[0]), AVATAR_STYLES[1]],
    ['the first style after the last', avatarPrompt('Ana', AVATAR_STYLES[3]), AVATAR_STYLES[0]],
    ['the first style for a text of the person’s own', 'A cat in a hat', AVATAR_STYLES[0]],
  ])('regenerates with %s', (_, current, style) => {
    expect(regeneratedAvatarPrompt('Ana', current)).toBe(avatarPrompt('Ana', style));
  });
});

describe('the image-model dialog', () => {
  it.each([
    [MODELS[0]!, { id: 'openai', label: 'OpenAI' }],
    [MODELS[3]!, { id: 'stability', label: 'stability/sdxl' }],
    [model('solo', 'Solo: One'), { id: 'solo', label: 'Solo' }],
  ])('reads the provider of %j', (entry, provider) => {
    expect(imageModelProvider(entry)).toEqual(provider);
  });

  it('lists each provider once, sorted by label', () => {
    expect(imageModelProviders(MODELS).map((provider) => provider.label)).toEqual([
      'Black Forest Labs',
      'OpenAI',
      'stability/sdxl',
    ]);
  });

  it.each([
    ['', '', 4],
    ['FLUX', '', 1],
    ['dall', '', 1],
    ['  GPT-IMAGE ', '', 1],
    ['', 'openai', 2],
    ['flux', 'openai', 0],
  ])('finds %j from provider %j: %i models', (search, provider, count) => {
    expect(filteredImageModels(MODELS, search, provider)).toHaveLength(count);
  });
});
