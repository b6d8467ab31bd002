// Featherless's public catalog as soul choices: text-generation models under
// their exact, case-sensitive catalog id, kept on this device between refreshes.
import { isPlainObject } from '../journal/records';
import type { CommandArgs } from '../../../native/commands';
import { readStoredJson } from '../../../kit/storage';
import type { FrameModel } from './frameRecords';

export const FEATHERLESS_CATALOG_KEY = 'brivet-featherless-soul-catalog-v1';
export const FEATHERLESS_PREFIX = 'featherless:';

const FEATHERLESS_ID = /^[A-Za-z0-9._-]+\/[A-Za-z0-9._-]+$/;
const MAX_FEATHERLESS_ID = 240;
const TEXT_TASKS = ['text-generation', 'text2text-generation', 'conversational', 'image-text-to-text'];
const NON_TEXT_CLASS_WORDS = new Set(['embedding', 'embeddings', 'tts', 'asr', 'speech', 'audio', 'reranker']);

/** A catalog id the native side will accept: vendor "/" model, no dot segments, at most 240 characters. */
export function isFeatherlessId(id: string): boolean {
  if (id.length > MAX_FEATHERLESS_ID || !FEATHERLESS_ID.test(id)) return false;
  return id.split('/').every((part) => part !== '.' && part !== '..');
}

function modalities(entry: Record<string, unknown>, key: string): unknown {
  if (entry[key] !== undefined) return entry[key];
  return isPlainObject(entry.architecture) ? entry.architecture[key] : undefined;
}

function allowsText(list: unknown): boolean {
  return list === undefined || (Array.isArray(list) && list.includes('text'));
}

function generatesText(entry: Record<string, unknown>): boolean {
  const { tasks } = entry;
  if (tasks !== undefined) {
    if (!Array.isArray(tasks)) return false;
    if (tasks.length > 0 && !tasks.some((task) => TEXT_TASKS.includes(task as string))) return false;
  }
  const modelClass = entry.model_class;
  if (typeof modelClass === 'string') {
    if (modelClass.split(/[-_]/).some((word) => NON_TEXT_CLASS_WORDS.has(word.toLowerCase()))) return false;
  }
  return true;
}

function featherlessChoice(featherlessId: string, name: string): FrameModel {
  return {
    id: FEATHERLESS_PREFIX + featherlessId,
    name,
    provider: featherlessId.slice(0, featherlessId.indexOf('/')),
    score: 0,
    brains: [],
    source: `https://featherless.ai/models/${featherlessId}`,
    featherless: { id: featherlessId },
  };
}

/** The soul choices among Featherless catalog entries, by name, then id. */
export function featherlessModels(entries: readonly unknown[]): FrameModel[] {
  const seen = new Set<string>();
  const souls: FrameModel[] = [];
  for (const entry of entries) {
    if (!isPlainObject(entry) || typeof entry.id !== 'string') continue;
    const id = entry.id;
    if (!isFeatherlessId(id) || seen.has(id)) continue;
    if (!allowsText(modalities(entry, 'input_modalities')) || !allowsText(modalities(entry, 'output_modalities'))) {
      continue;
    }
    if (!generatesText(entry)) continue;
    seen.add(id);
    const name = typeof entry.name === 'string' && entry.name.trim() !== '' ? entry.name.trim() : id.split('/')[1]!;
    souls.push(featherlessChoice(id, name));
  }
  return souls.sort((a, b) => a.name.localeCompare(b.name) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** The soul choice of a "featherless:" model id, judged by its id alone. */
export function featherlessSoul(id: string): FrameModel | undefined {
  if (!id.startsWith(FEATHERLESS_PREFIX)) return undefined;
  return featherlessModels([{ id: id.slice(FEATHERLESS_PREFIX.length) }])[0];
}

/** The Featherless catalog last kept on this device. */
export function cachedFeatherlessSouls(): FrameModel[] {
  const stored = readStoredJson<unknown>(FEATHERLESS_CATALOG_KEY, []);
  return Array.isArray(stored) ? featherlessModels(stored) : [];
}

/** What is kept of a Featherless catalog: the catalog ids and names. */
export function storedFeatherlessForm(souls: readonly FrameModel[]): { id: string; name: string }[] {
  return souls.flatMap((soul) => (soul.featherless ? [{ id: soul.featherless.id, name: soul.name }] : []));
}

export type FeatherlessEnableRequest = CommandArgs<'featherless_enable_model'>;

/** The argument of `featherless_enable_model` for a Featherless choice; raises for anything else. */
export function featherlessEnableRequest(entry: Pick<FrameModel, 'id' | 'featherless'>): FeatherlessEnableRequest {
  const featherlessId = entry.id.startsWith(FEATHERLESS_PREFIX) ? entry.id.slice(FEATHERLESS_PREFIX.length) : '';
  if (!isFeatherlessId(featherlessId) || (entry.featherless && entry.featherless.id !== featherlessId)) {
    throw new Error(
      'This model needs an exact Featherless catalog ID. Refresh Featherless models and choose it again.',
    );
  }
  return { model: entry.id, featherlessId };
}
