// The soul choices the pickers offer beside the frame: the hosted and
// Featherless catalogs and the registered local servers. A refresh runs at
// most once at a time per catalog; a failed one keeps what was there.
import { isPlainObject } from '../journal/records';
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import { errorMessage } from '../../../kit/errorMessage';
import { tryWriteStoredJson } from '../../../kit/storage';
import { createStore, type Store } from '../../../kit/store';
import { useStore } from '../../../kit/useStore';
import { CATALOGS_NEED_DESKTOP, catalogOrigins } from './catalogOrigins';
import {
  FEATHERLESS_CATALOG_KEY,
  cachedFeatherlessSouls,
  featherlessModels,
  storedFeatherlessForm,
} from './featherlessSouls';
import type { FrameModel } from './frameRecords';
import { HOSTED_CATALOG_KEY, cachedHostedSouls, hostedSoulsFrom, storedHostedForm } from './hostedSouls';
import { LOCAL_SOULS_KEY, localSouls, withLocalSoul, type LocalSoul } from './localSouls';
import { PublicFetchFailure, fetchPublicJson } from './publicFetch';

export interface CatalogState {
  models: FrameModel[];
  loading: boolean;
  loaded: boolean;
  /** The last refresh's failure, or a warning that the catalog could not be kept. */
  error: string | null;
}

export interface SoulCatalogSnapshot {
  hosted: FrameModel[];
  locals: LocalSoul[];
  loading: boolean;
  loaded: boolean;
  error: string | null;
  featherless: CatalogState;
}

const HOSTED_TIMEOUT_MS = 20_000;

let catalogStore: Store<SoulCatalogSnapshot> | undefined;

function store(): Store<SoulCatalogSnapshot> {
  catalogStore ??= createStore<SoulCatalogSnapshot>({
    hosted: cachedHostedSouls(),
    locals: localSouls(),
    loading: false,
    loaded: false,
    error: null,
    featherless: { models: cachedFeatherlessSouls(), loading: false, loaded: false, error: null },
  });
  return catalogStore;
}

export function getSoulCatalogSnapshot(): SoulCatalogSnapshot {
  return store().getState();
}

export function subscribeSoulCatalog(listener: () => void): () => void {
  return store().subscribe(listener);
}

export function useSoulCatalog<S>(selector: (snapshot: SoulCatalogSnapshot) => S): S {
  return useStore(store(), selector);
}

function update(change: (snapshot: SoulCatalogSnapshot) => Partial<SoulCatalogSnapshot>): void {
  store().setState((snapshot) => ({ ...snapshot, ...change(snapshot) }));
}

function updateFeatherless(change: Partial<CatalogState>): void {
  update((snapshot) => ({ featherless: { ...snapshot.featherless, ...change } }));
}

/** The catalog's "data" list, or the sentence for an answer that is not a catalog. */
function catalogData(body: unknown, invalid: string): unknown[] {
  if (!isPlainObject(body) || !Array.isArray(body.data)) throw new Error(invalid);
  return body.data as unknown[];
}

async function readHostedCatalog(): Promise<unknown[]> {
  const { openrouter } = await catalogOrigins();
  const invalid = 'The model catalog response is invalid. Try again.';
  try {
    const answer = await fetchPublicJson(`${openrouter}/api/v1/models`, HOSTED_TIMEOUT_MS);
    return catalogData(answer.body, invalid);
  } catch (error) {
    if (error instanceof PublicFetchFailure)
      throw new Error('Could not refresh the model catalog. Try again.', { cause: error });
    if (error instanceof SyntaxError) throw new Error(invalid, { cause: error });
    throw error;
  }
}

async function refreshHosted(): Promise<FrameModel[]> {
  update(() => ({ loading: true }));
  try {
    const souls = hostedSoulsFrom(await readHostedCatalog());
    if (souls.length === 0) {
      throw new Error(
        'The model catalog contained no supported text models. Your previous catalog has been preserved.',
      );
    }
    const kept = tryWriteStoredJson(HOSTED_CATALOG_KEY, storedHostedForm(souls));
    update(() => ({
      hosted: souls,
      loaded: true,
      loading: false,
      error: kept ? null : 'Models are available for this session, but the catalog could not be saved on this device.',
    }));
    return souls;
  } catch (error) {
    update(() => ({ loading: false, error: errorMessage(error) }));
    throw error;
  }
}

let hostedRefresh: Promise<FrameModel[]> | undefined;

/** Refreshes the hosted catalog; a call while a refresh runs shares it. */
export function fetchHostedSouls(): Promise<FrameModel[]> {
  hostedRefresh ??= refreshHosted().finally(() => {
    hostedRefresh = undefined;
  });
  return hostedRefresh;
}

interface FeatherlessSource {
  catalog(): Promise<unknown>;
}

const featherlessSource = hostBackend<FeatherlessSource>({
  desktop: { catalog: () => invoke('featherless_models') },
  preview: {
    catalog: async () => {
      throw new Error(CATALOGS_NEED_DESKTOP);
    },
  },
});

async function refreshFeatherless(): Promise<FrameModel[]> {
  updateFeatherless({ loading: true });
  try {
    const entries = catalogData(
      await featherlessSource().catalog(),
      'The Featherless model catalog response is invalid. Try again.',
    );
    const souls = featherlessModels(entries);
    if (souls.length === 0) {
      throw new Error(
        'The Featherless catalog contained no supported text models. Your previous catalog has been preserved.',
      );
    }
    const kept = tryWriteStoredJson(FEATHERLESS_CATALOG_KEY, storedFeatherlessForm(souls));
    updateFeatherless({
      models: souls,
      loaded: true,
      loading: false,
      error: kept
        ? null
        : 'Featherless models are available for this session, but the catalog could not be saved on this device.',
    });
    return souls;
  } catch (error) {
    updateFeatherless({ loading: false, error: errorMessage(error) });
    throw error;
  }
}

let featherlessRefresh: Promise<FrameModel[]> | undefined;

/** Refreshes the Featherless catalog; a call while a refresh runs shares it. */
export function fetchFeatherlessSouls(): Promise<FrameModel[]> {
  featherlessRefresh ??= refreshFeatherless().finally(() => {
    featherlessRefresh = undefined;
  });
  return featherlessRefresh;
}

/** Registers a local server as a soul (or reuses the same registration) and returns it. */
export function saveLocalSoul(kind: string, model: string, endpoint: string): LocalSoul {
  const { souls, soul } = withLocalSoul(localSouls(), kind, model, endpoint);
  if (!tryWriteStoredJson(LOCAL_SOULS_KEY, souls)) {
    const message = 'Could not save the local model. Existing model settings have been preserved.';
    update(() => ({ error: message }));
    throw new Error(message);
  }
  update(() => ({ locals: souls }));
  return soul;
}
