// The local model servers registered on this device as souls, kept in the
// webview's local storage. Entries that do not hold up are skipped on
// reading, so a damaged list never offers a soul that cannot answer.
import { localEndpoint, type LocalSoul } from '../models/localReply';

export type { LocalSoul } from '../models/localReply';

const STORAGE_KEY = 'brivet-custom-souls-v1';
const LOCAL_ID = /^local:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

export const CHOOSE_LOCAL_KIND = 'Choose Ollama or Transformers.';
export const INVALID_LOCAL_MODEL = 'Enter a model ID without control characters (up to 200 characters).';
export const LOCAL_SOUL_NOT_SAVED = 'Could not save the local model. Existing model settings have been preserved.';

function isKind(kind: unknown): kind is LocalSoul['kind'] {
  return kind === 'ollama' || kind === 'transformers';
}

function isModelName(model: unknown): model is string {
  return typeof model === 'string' && model.trim() !== '' && [...model].length <= 200 && !CONTROL.test(model);
}

function validSoul(value: unknown): LocalSoul | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const { id, kind, model, endpoint } = value as Record<string, unknown>;
  if (typeof id !== 'string' || !LOCAL_ID.test(id) || !isKind(kind) || !isModelName(model)) return undefined;
  if (typeof endpoint !== 'string') return undefined;
  try {
    return { id, kind, model, endpoint: localEndpoint(endpoint) };
  } catch {
    return undefined;
  }
}

function storedList(): unknown {
  try {
    const text = window.localStorage.getItem(STORAGE_KEY);
    return text === null ? [] : JSON.parse(text);
  } catch {
    return [];
  }
}

export function localSouls(): LocalSoul[] {
  const stored = storedList();
  const souls: LocalSoul[] = [];
  if (!Array.isArray(stored)) return souls;
  for (const entry of stored) {
    const soul = validSoul(entry);
    if (soul && !souls.some((known) => known.id === soul.id)) souls.push(soul);
  }
  return souls;
}

export function localSoul(id: string): LocalSoul | undefined {
  return localSouls().find((soul) => soul.id === id);
}

/** Registers a server and model (once: saving it again moves it to the end) and returns the soul. */
export function saveLocalSoul(kind: unknown, model: unknown, endpoint: string): LocalSoul {
  if (!isKind(kind)) throw new Error(CHOOSE_LOCAL_KIND);
  if (!isModelName(model)) throw new Error(INVALID_LOCAL_MODEL);
  const normalized = localEndpoint(endpoint);
  const souls = localSouls();
  const existing = souls.find(
    (soul) => soul.kind === kind && soul.model.trim() === model.trim() && soul.endpoint === normalized,
  );
  const soul: LocalSoul = existing ?? { id: `local:${crypto.randomUUID()}`, kind, model, endpoint: normalized };
  const list = [...souls.filter((known) => known.id !== soul.id), soul];
  try {
    window.localStorage.setItem(STORAGE_KEY, JSON.stringify(list));
  } catch {
    throw new Error(LOCAL_SOUL_NOT_SAVED);
  }
  return soul;
}
