// OpenRouter's public model list as soul choices: text-in, text-out models
// under a provider-qualified id, kept on this device between refreshes.
import { isPlainObject } from '../journal/records';
import { readStoredJson } from '../../../kit/storage';
import { PROVIDER_QUALIFIED_ID, openRouterModelPage, providerNameForSlug, type FrameModel } from './frameRecords';

export const HOSTED_CATALOG_KEY = 'brivet-hosted-soul-catalog-v2';
const OLDER_HOSTED_CATALOG_KEY = 'brivet-hosted-soul-catalog-v1';

function includesText(value: unknown): boolean {
  return Array.isArray(value) && value.includes('text');
}

/** A hosted catalog model as a soul choice, shaped like a frame model with an exact mapping. */
export function hostedSoul(id: string, name: string): FrameModel {
  const page = openRouterModelPage(id);
  return {
    id,
    name,
    provider: providerNameForSlug(id.slice(0, id.indexOf('/'))),
    score: 0,
    brains: [],
    source: page,
    openrouter: {
      status: 'resolved',
      id,
      match: 'exact',
      evidence: [page],
      notes: 'Exact model ID from the public OpenRouter model catalog.',
    },
  };
}

/**
 * The soul choices among catalog entries, in catalog order. Stored entries
 * were checked for text when they were fetched, so `storedEntries` skips that.
 */
export function hostedSoulsFrom(entries: readonly unknown[], storedEntries = false): FrameModel[] {
  const seen = new Set<string>();
  const souls: FrameModel[] = [];
  for (const entry of entries) {
    if (!isPlainObject(entry)) continue;
    const { id, name } = entry;
    if (typeof id !== 'string' || !PROVIDER_QUALIFIED_ID.test(id) || seen.has(id)) continue;
    if (typeof name !== 'string' || name.trim() === '') continue;
    if (!storedEntries) {
      const architecture = isPlainObject(entry.architecture) ? entry.architecture : {};
      if (!includesText(architecture.input_modalities) || !includesText(architecture.output_modalities)) continue;
    }
    seen.add(id);
    souls.push(hostedSoul(id, name.trim()));
  }
  return souls;
}

/** The hosted catalog last kept on this device; an older device's copy when there is no current one. */
export function cachedHostedSouls(): FrameModel[] {
  const stored =
    readStoredJson<unknown>(HOSTED_CATALOG_KEY, undefined) ?? readStoredJson<unknown>(OLDER_HOSTED_CATALOG_KEY, []);
  return Array.isArray(stored) ? hostedSoulsFrom(stored, true) : [];
}

/** What is kept of a hosted catalog: the ids and names. */
export function storedHostedForm(souls: readonly FrameModel[]): { id: string; name: string }[] {
  return souls.map(({ id, name }) => ({ id, name }));
}
