// Merging the frame's ranked models with the catalogs into one list of
// choices, and matching that list against a search.
import type { FrameModel } from './frameRecords';

/** Two entries are one choice when they reach the same provider model. */
function choiceKey(model: FrameModel): string {
  if (model.featherless) return `featherless:${model.featherless.id}`;
  if (model.openrouter?.status === 'resolved') return `openrouter:${model.openrouter.id}`;
  return `id:${model.id}`;
}

/**
 * The frame's models, then the catalogs', each choice once: the first entry
 * of a choice stands for it, unless a later entry is the selected model, which
 * then takes its place so the current soul stays visible as itself.
 */
export function mergeSoulModels(
  frameModels: readonly FrameModel[],
  catalogModels: readonly FrameModel[],
  selectedId: string,
): FrameModel[] {
  const seenIds = new Set<string>();
  const positions = new Map<string, number>();
  const merged: FrameModel[] = [];
  for (const model of [...frameModels, ...catalogModels]) {
    if (seenIds.has(model.id)) continue;
    seenIds.add(model.id);
    const key = choiceKey(model);
    const position = positions.get(key);
    if (position === undefined) {
      positions.set(key, merged.length);
      merged.push(model);
    } else if (model.id === selectedId) {
      merged[position] = model;
    }
  }
  return merged;
}

function searchWords(text: string): string[] {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim()
    .split(' ')
    .filter((word) => word !== '');
}

/** Whether every word of the query occurs in the text; case and punctuation do not count. */
export function modelMatchesSearch(text: string, query: string): boolean {
  const haystack = ` ${searchWords(text).join(' ')} `;
  return searchWords(query).every((word) => haystack.includes(word));
}
