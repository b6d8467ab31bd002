// One page of Hugging Face's public model search for Transformers text
// models. The next page is taken from the answer's Link header only when it
// continues exactly this search on the same service.
import { catalogOrigins } from '../../data/catalog/catalogOrigins';
import { PublicFetchFailure, fetchPublicJson } from '../../data/catalog/publicFetch';
import { isPlainObject } from '../../data/journal/records';

export type HuggingFaceTask = 'text-generation' | 'image-text-to-text' | 'text2text-generation';

export const HUGGING_FACE_TASKS: readonly { id: HuggingFaceTask; label: string }[] = [
  { id: 'text-generation', label: 'Text generation' },
  { id: 'image-text-to-text', label: 'Multimodal text' },
  { id: 'text2text-generation', label: 'Text to text' },
];

export interface HuggingFaceModel {
  id: string;
  name: string;
  author: string;
  gated: boolean;
}

export interface HuggingFacePage {
  models: HuggingFaceModel[];
  /** The cursor of the next page, when there is one. */
  next: string | undefined;
}

const SEARCH_PATH = '/api/models';
const SEARCH_TIMEOUT_MS = 20_000;
const MODEL_ID = /^[A-Za-z0-9._-]+\/[A-Za-z0-9._-]+$/;
const INVALID_PAGINATION = 'Hugging Face returned invalid pagination. Retry the search.';

function searchParameters(query: string, task: HuggingFaceTask): [string, string][] {
  return [
    ['search', query.trim()],
    ['filter', 'transformers'],
    ['pipeline_tag', task],
    ['sort', 'downloads'],
    ['direction', '-1'],
    ['limit', '50'],
  ];
}

export function huggingFaceSearchUrl(origin: string, query: string, task: HuggingFaceTask, cursor?: string): string {
  const url = new URL(SEARCH_PATH, origin);
  for (const [name, value] of searchParameters(query, task)) url.searchParams.set(name, value);
  if (cursor !== undefined) url.searchParams.set('cursor', cursor);
  return url.href;
}

/** The address of the Link header's entry with rel "next", if any. */
function nextLink(header: string | null): string | undefined {
  if (!header) return undefined;
  for (const match of header.matchAll(/<([^>]*)>([^,<]*)/g)) {
    const relations = /;\s*rel\s*=\s*"?([^";]*)"?/i.exec(match[2] ?? '')?.[1];
    if (relations?.split(/\s+/).includes('next')) return match[1];
  }
  return undefined;
}

/** The cursor of a next-page link that continues this very search, or the pagination sentence. */
export function nextCursor(
  header: string | null,
  origin: string,
  query: string,
  task: HuggingFaceTask,
): string | undefined {
  const link = nextLink(header);
  if (link === undefined) return undefined;
  let url: URL;
  try {
    url = new URL(link, origin);
  } catch {
    throw new Error(INVALID_PAGINATION);
  }
  const cursor = url.searchParams.get('cursor');
  const sameSearch = searchParameters(query, task).every(
    ([name, value]) => url.searchParams.getAll(name).length === 1 && url.searchParams.get(name) === value,
  );
  if (
    url.origin !== new URL(origin).origin ||
    url.pathname !== SEARCH_PATH ||
    url.username !== '' ||
    url.password !== '' ||
    !sameSearch ||
    !cursor
  ) {
    throw new Error(INVALID_PAGINATION);
  }
  return cursor;
}

function isTransformers(entry: Record<string, unknown>): boolean {
  return entry.library_name === 'transformers' || (Array.isArray(entry.tags) && entry.tags.includes('transformers'));
}

/** The Transformers models of the task in a search answer, each once. */
export function huggingFaceModels(body: unknown, task: HuggingFaceTask): HuggingFaceModel[] {
  if (!Array.isArray(body)) throw new Error('Hugging Face returned an invalid model list. Retry the search.');
  const seen = new Set<string>();
  const models: HuggingFaceModel[] = [];
  for (const entry of body as unknown[]) {
    if (!isPlainObject(entry)) continue;
    const id = typeof entry.id === 'string' ? entry.id : entry.modelId;
    if (typeof id !== 'string' || !MODEL_ID.test(id) || seen.has(id)) continue;
    if (entry.pipeline_tag !== task || !isTransformers(entry)) continue;
    seen.add(id);
    const [vendor, name] = id.split('/') as [string, string];
    models.push({
      id,
      name,
      author: typeof entry.author === 'string' && entry.author !== '' ? entry.author : vendor,
      gated: entry.gated === true || entry.gated === 'auto' || entry.gated === 'manual',
    });
  }
  return models;
}

/** One page of the search; `cursor` continues an earlier page. */
export async function searchHuggingFace(
  query: string,
  task: string,
  signal: AbortSignal,
  cursor?: string,
): Promise<HuggingFacePage> {
  if (!HUGGING_FACE_TASKS.some((known) => known.id === task)) throw new Error('Choose a supported text task.');
  const textTask = task as HuggingFaceTask;
  const { huggingFace } = await catalogOrigins();
  let answer;
  try {
    answer = await fetchPublicJson(
      huggingFaceSearchUrl(huggingFace, query, textTask, cursor),
      SEARCH_TIMEOUT_MS,
      signal,
    );
  } catch (error) {
    signal.throwIfAborted();
    if (error instanceof PublicFetchFailure && error.status === 429) {
      throw new Error('Hugging Face is busy. Wait a moment and retry.', { cause: error });
    }
    if (error instanceof SyntaxError) {
      throw new Error('Hugging Face returned an invalid model list. Retry the search.', { cause: error });
    }
    throw new Error('Could not search Hugging Face. Check your connection and retry.', { cause: error });
  }
  return {
    models: huggingFaceModels(answer.body, textTask),
    next: nextCursor(answer.headers.get('Link'), huggingFace, query, textTask),
  };
}
