// The media models a Brivet's settings offer: vision, image, video, audio and
// speech models from OpenRouter's public lists, read once per page.
import { isPlainObject } from '../journal/records';
import { catalogOrigins } from './catalogOrigins';
import { PublicFetchFailure, fetchPublicJson } from './publicFetch';

export interface MediaModel {
  id: string;
  name: string;
  inputs: string[];
  outputs: string[];
  voices: string[];
}

export interface MediaCatalog {
  vision: MediaModel[];
  images: MediaModel[];
  videos: MediaModel[];
  audio: MediaModel[];
  speech: MediaModel[];
}

export function emptyMediaCatalog(): MediaCatalog {
  return { vision: [], images: [], videos: [], audio: [], speech: [] };
}

const MEDIA_TIMEOUT_MS = 20_000;
const INVALID_CATALOG = 'Invalid media catalog.';

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
}

function mediaModels(body: unknown): MediaModel[] {
  if (!isPlainObject(body) || !Array.isArray(body.data)) throw new Error(INVALID_CATALOG);
  return (body.data as unknown[]).flatMap((entry) => {
    if (!isPlainObject(entry) || typeof entry.id !== 'string' || typeof entry.name !== 'string') return [];
    const architecture = isPlainObject(entry.architecture) ? entry.architecture : {};
    return [
      {
        id: entry.id,
        name: entry.name,
        inputs: texts(architecture.input_modalities),
        outputs: texts(architecture.output_modalities),
        voices: texts(entry.supported_voices),
      },
    ];
  });
}

async function mediaList(url: string): Promise<MediaModel[]> {
  try {
    return mediaModels((await fetchPublicJson(url, MEDIA_TIMEOUT_MS)).body);
  } catch (error) {
    if (error instanceof PublicFetchFailure)
      throw new Error('Could not refresh media models. Try again.', { cause: error });
    if (error instanceof SyntaxError) throw new Error(INVALID_CATALOG, { cause: error });
    throw error;
  }
}

async function loadMediaCatalog(): Promise<MediaCatalog> {
  const api = `${(await catalogOrigins()).openrouter}/api/v1`;
  const [models, images, videos, speech] = await Promise.all([
    mediaList(`${api}/models`),
    mediaList(`${api}/images/models`),
    mediaList(`${api}/videos/models`),
    mediaList(`${api}/models?output_modalities=speech`),
  ]);
  return {
    vision: models.filter((model) => model.inputs.includes('image') || model.inputs.includes('video')),
    images,
    videos,
    audio: models.filter((model) => model.inputs.includes('audio')),
    speech,
  };
}

let cached: Promise<MediaCatalog> | undefined;
let running = false;

/**
 * The media catalog, fetched on first use and kept for the page; `force`
 * fetches again unless a fetch is already running, which is then shared. A
 * failure forgets the catalog so the next call tries again.
 */
export function fetchMediaModels(force = false): Promise<MediaCatalog> {
  if (cached && (!force || running)) return cached;
  running = true;
  const attempt = loadMediaCatalog();
  cached = attempt;
  attempt.then(
    () => {
      if (cached === attempt) running = false;
    },
    () => {
      if (cached === attempt) {
        running = false;
        cached = undefined;
      }
    },
  );
  return attempt;
}
