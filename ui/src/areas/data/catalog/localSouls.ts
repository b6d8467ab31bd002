// Local model servers (Ollama, or Transformers behind an OpenAI-compatible
// server) registered as souls; the address rules belong to the local replies.
import { hasControlCharacter, isPlainObject } from '../journal/records';
import { localEndpoint } from './localEndpoint';
import { readStoredJson } from '../../../kit/storage';

export { localEndpoint };

export const LOCAL_SOULS_KEY = 'brivet-custom-souls-v1';
export const LOCAL_PREFIX = 'local:';

export type LocalSoulKind = 'ollama' | 'transformers';

export interface LocalSoul {
  id: string;
  kind: LocalSoulKind;
  model: string;
  endpoint: string;
}

const LOCAL_ID = /^local:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const MAX_MODEL_CHARACTERS = 200;

function isLocalModelName(model: string): boolean {
  return model !== '' && [...model].length <= MAX_MODEL_CHARACTERS && !hasControlCharacter(model);
}

function validLocalSoul(value: unknown): LocalSoul | undefined {
  if (!isPlainObject(value)) return undefined;
  const { id, kind, model, endpoint } = value;
  if (typeof id !== 'string' || !LOCAL_ID.test(id)) return undefined;
  if (kind !== 'ollama' && kind !== 'transformers') return undefined;
  if (typeof model !== 'string' || model.trim() === '' || !isLocalModelName(model)) return undefined;
  if (typeof endpoint !== 'string') return undefined;
  try {
    return { id, kind, model, endpoint: localEndpoint(endpoint) };
  } catch {
    return undefined;
  }
}

/** The local souls kept on this device, each id once. */
export function localSouls(): LocalSoul[] {
  const stored = readStoredJson<unknown>(LOCAL_SOULS_KEY, []);
  if (!Array.isArray(stored)) return [];
  const seen = new Set<string>();
  const souls: LocalSoul[] = [];
  for (const entry of stored) {
    const soul = validLocalSoul(entry);
    if (!soul || seen.has(soul.id)) continue;
    seen.add(soul.id);
    souls.push(soul);
  }
  return souls;
}

export function localSoul(id: string): LocalSoul | undefined {
  return id.startsWith(LOCAL_PREFIX) ? localSouls().find((soul) => soul.id === id) : undefined;
}

/**
 * The list with the server registered: an identical registration is reused
 * and moved to the end, anything else gets a new id. Raises the sentence for
 * bad input before anything changes.
 */
export function withLocalSoul(
  souls: readonly LocalSoul[],
  kind: string,
  model: string,
  endpoint: string,
  newId: () => string = () => LOCAL_PREFIX + crypto.randomUUID(),
): { souls: LocalSoul[]; soul: LocalSoul } {
  if (kind !== 'ollama' && kind !== 'transformers') throw new Error('Choose Ollama or Transformers.');
  const trimmed = model.trim();
  if (!isLocalModelName(trimmed)) {
    throw new Error('Enter a model ID without control characters (up to 200 characters).');
  }
  const normalised = localEndpoint(endpoint);
  const existing = souls.find(
    (soul) => soul.kind === kind && soul.model.trim() === trimmed && soul.endpoint === normalised,
  );
  const soul = existing ?? { id: newId(), kind, model: trimmed, endpoint: normalised };
  return { souls: [...souls.filter((entry) => entry.id !== soul.id), soul], soul };
}
