// The Featherless frame: whether Featherless souls are offered, and the
// request that enables one catalog model as a soul.
import { frameSwitch } from './frameSwitch';

const featherless = frameSwitch('brivet:featherless-frame-installed');

export const featherlessInstalled = featherless.installed;
export const setFeatherlessInstalled = featherless.setInstalled;
export const subscribeFeatherlessInstalled = featherless.subscribe;
export const useFeatherlessInstalled = featherless.useInstalled;

/** Where a person makes Featherless keys. */
export const FEATHERLESS_KEYS_URL = 'https://featherless.ai/account/api-keys';

export const NEEDS_EXACT_FEATHERLESS_ID =
  'This model needs an exact Featherless catalog ID. Refresh Featherless models and choose it again.';

const PREFIX = 'featherless:';
const CATALOG_ID = /^[a-zA-Z0-9._-]+\/[a-zA-Z0-9._-]+$/;

export interface FeatherlessCatalogEntry {
  id: string;
  /** The catalog's own id, when the entry carries one. */
  featherlessId?: string;
}

export interface FeatherlessEnableRequest {
  model: string;
  featherlessId: string;
}

/** The argument of `featherless_enable_model` for a catalog entry. */
export function featherlessEnableRequest(entry: FeatherlessCatalogEntry): FeatherlessEnableRequest {
  const featherlessId = entry.id.startsWith(PREFIX) ? entry.id.slice(PREFIX.length) : '';
  const valid =
    featherlessId.length <= 240 &&
    CATALOG_ID.test(featherlessId) &&
    featherlessId.split('/').every((part) => part !== '.' && part !== '..') &&
    (entry.featherlessId === undefined || entry.featherlessId === featherlessId);
  if (!valid) throw new Error(NEEDS_EXACT_FEATHERLESS_ID);
  return { model: entry.id, featherlessId };
}
