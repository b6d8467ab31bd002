// The avatar editor's texts and the image-model dialog's lists: the suggested
// prompt in one of four styles, and the hosted service's image models
// filtered by a search and a provider.
import type { MediaModel } from '../../../areas/data/catalog';

export const AVATAR_STYLES = [
  'Expressive editorial illustration, rich colors, soft light, simple background',
  'Painterly gouache illustration, jewel tones, warm light, minimal background',
  'Graphic novel illustration, bold shapes, dramatic lighting, clean background',
  'Dreamlike watercolor illustration, luminous colors, gentle light, soft background',
] as const;

export const ALL_PROVIDERS = '';

export function avatarPrompt(name: string, style: string = AVATAR_STYLES[0]): string {
  return `Create a distinctive square (1:1) social profile avatar for ${name}, an AI coworker. Inspired by the character and mythology of ${name}. ${style}, centered head and shoulders filling the square frame edge to edge, no borders, padding, letterboxing, or text.`;
}

/** The prompt again in the style after the one the current text uses (the first when it uses none). */
export function regeneratedAvatarPrompt(name: string, current: string): string {
  const used = AVATAR_STYLES.findIndex((style) => current.includes(style));
  return avatarPrompt(name, AVATAR_STYLES[(used + 1) % AVATAR_STYLES.length]);
}

export interface ImageModelProvider {
  id: string;
  label: string;
}

/** A model's provider: its id up to the first "/", named by the model name's part before ":" when it has one. */
export function imageModelProvider(model: Pick<MediaModel, 'id' | 'name'>): ImageModelProvider {
  const slash = model.id.indexOf('/');
  const id = slash === -1 ? model.id : model.id.slice(0, slash);
  const colon = model.name.indexOf(':');
  return { id, label: colon === -1 ? model.id : model.name.slice(0, colon).trim() };
}

/** The providers of the listed models, once each, by label. */
export function imageModelProviders(models: readonly MediaModel[]): ImageModelProvider[] {
  const byId = new Map<string, ImageModelProvider>();
  for (const model of models) {
    const provider = imageModelProvider(model);
    if (!byId.has(provider.id)) byId.set(provider.id, provider);
  }
  return [...byId.values()].sort((a, b) => a.label.localeCompare(b.label));
}

/** The models matching the search (over name and id, ignoring case) and the provider ("" for all). */
export function filteredImageModels(models: readonly MediaModel[], search: string, provider: string): MediaModel[] {
  const needle = search.trim().toLowerCase();
  return models.filter(
    (model) =>
      (provider === ALL_PROVIDERS || imageModelProvider(model).id === provider) &&
      (needle === '' || model.name.toLowerCase().includes(needle) || model.id.toLowerCase().includes(needle)),
  );
}

export function imageModelCount(shown: number, all: number): string {
  return `${String(shown)} of ${String(all)} image models`;
}
