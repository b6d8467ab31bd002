// The checks a frame passes before it may rank models: a frame file comes
// from outside, and a wrong OpenRouter identity would send a Brivet's
// messages to a different model than the one the user picked.
import { hasExactKeys, isCanonicalTimestamp, isPlainObject } from '../journal/records';
import {
  BENCHMARK_SITE_HOST,
  BRAINS,
  OPENROUTER_CATALOG_SOURCE,
  OPENROUTER_SITE_HOST,
  OPENROUTER_VENDOR_SLUGS,
  PROVIDER_DOCUMENTATION_HOSTS,
  PROVIDER_QUALIFIED_ID,
  openRouterModelPage,
  providerNameForSlug,
  type Frame,
  type FrameModel,
  type FrameResolution,
  type OpenRouterMapping,
} from './frameRecords';

const FRAME_SHAPE_ERROR = 'A frame needs an id, name, version, research date, and ranked models.';
const RESOLUTION_ERROR = 'This picker has invalid OpenRouter resolution metadata. Install a valid release.';
const MODEL_ERROR =
  'Each model needs a unique id, provider, finite score, Artificial Analysis source URL, and supported brains.';

export function invalidMappingMessage(modelId: string): string {
  return `Invalid OpenRouter mapping for ${modelId}. Install a valid model-picker release.`;
}

const MODEL_ID = /^[A-Za-z0-9._/:-]+$/;
const DIGEST = /^[0-9a-f]{64}$/;
const SLUG_LIKE = /^~?[A-Za-z0-9._:-]+$/;
const BRAIN_IDS: readonly string[] = BRAINS.map((brain) => brain.id);
const RESOLUTION_KEYS = [
  'schemaVersion',
  'resolvedAt',
  'researchSha256',
  'catalogSha256',
  'catalogSource',
  'catalogFetchedAt',
] as const;

function isNonBlank(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

function parseUrl(text: string): URL | undefined {
  try {
    return new URL(text);
  } catch {
    return undefined;
  }
}

function isValidResolution(value: unknown): value is FrameResolution {
  if (!isPlainObject(value) || !hasExactKeys(value, RESOLUTION_KEYS)) return false;
  return (
    value.schemaVersion === 1 &&
    isCanonicalTimestamp(value.resolvedAt) &&
    isCanonicalTimestamp(value.catalogFetchedAt) &&
    Date.parse(value.resolvedAt) >= Date.parse(value.catalogFetchedAt) &&
    typeof value.researchSha256 === 'string' &&
    DIGEST.test(value.researchSha256) &&
    typeof value.catalogSha256 === 'string' &&
    DIGEST.test(value.catalogSha256) &&
    value.catalogSource === OPENROUTER_CATALOG_SOURCE
  );
}

function isValidModel(value: unknown): value is FrameModel {
  if (!isPlainObject(value)) return false;
  const source = typeof value.source === 'string' ? parseUrl(value.source) : undefined;
  return (
    typeof value.id === 'string' &&
    MODEL_ID.test(value.id) &&
    isNonBlank(value.name) &&
    isNonBlank(value.provider) &&
    typeof value.score === 'number' &&
    Number.isFinite(value.score) &&
    source !== undefined &&
    source.protocol === 'https:' &&
    source.hostname === BENCHMARK_SITE_HOST &&
    Array.isArray(value.brains) &&
    value.brains.every((brain) => typeof brain === 'string' && BRAIN_IDS.includes(brain))
  );
}

/** The slug a provider's OpenRouter ids begin with, when it has a fixed one. */
function knownSlug(provider: string): string | undefined {
  return Object.hasOwn(OPENROUTER_VENDOR_SLUGS, provider) ? OPENROUTER_VENDOR_SLUGS[provider] : undefined;
}

function documentationHosts(provider: string): readonly string[] {
  return Object.hasOwn(PROVIDER_DOCUMENTATION_HOSTS, provider) ? (PROVIDER_DOCUMENTATION_HOSTS[provider] ?? []) : [];
}

function vendorPart(id: string): string {
  return id.slice(0, id.indexOf('/'));
}

/** An address that can stand as evidence: https, no credentials, port, query or fragment. */
function evidenceHost(text: unknown): string | undefined {
  if (typeof text !== 'string') return undefined;
  const url = parseUrl(text);
  if (!url || url.protocol !== 'https:' || url.username || url.password || url.port) return undefined;
  if (url.search || url.hash || text.includes('?') || text.includes('#')) return undefined;
  return url.hostname;
}

const MAPPING_KEYS: Readonly<Record<string, readonly string[]>> = {
  resolved: ['status', 'id', 'match', 'evidence', 'notes'],
  alternative: ['status', 'suggestedId', 'evidence', 'notes'],
  unresolved: ['status', 'evidence', 'notes'],
};

/**
 * Checks one model's OpenRouter mapping and returns it typed; raises the
 * mapping sentence naming the model when it does not hold up.
 */
export function checkOpenRouterMapping(model: FrameModel, mapping: unknown): OpenRouterMapping {
  const invalid = new Error(invalidMappingMessage(model.id));
  if (!isPlainObject(mapping) || typeof mapping.status !== 'string') throw invalid;
  const keys = MAPPING_KEYS[mapping.status];
  if (!keys || !hasExactKeys(mapping, keys)) throw invalid;
  if (typeof mapping.notes !== 'string' || mapping.notes.trim().length < 20) throw invalid;
  if (!Array.isArray(mapping.evidence)) throw invalid;
  const evidence = mapping.evidence as unknown[];
  if (new Set(evidence).size !== evidence.length) throw invalid;

  const target =
    mapping.status === 'resolved' ? mapping.id : mapping.status === 'alternative' ? mapping.suggestedId : '';
  if (typeof target !== 'string') throw invalid;
  const allowedHosts = new Set([OPENROUTER_SITE_HOST, ...documentationHosts(model.provider)]);
  if (mapping.status === 'alternative' && target.includes('/')) {
    for (const host of documentationHosts(providerNameForSlug(vendorPart(target).replace(/^~/, '')))) {
      allowedHosts.add(host);
    }
  }
  const hosts = evidence.map(evidenceHost);
  if (hosts.some((host) => host === undefined || !allowedHosts.has(host))) throw invalid;
  if (mapping.status === 'unresolved') return mapping as unknown as OpenRouterMapping;

  if (!PROVIDER_QUALIFIED_ID.test(target) || !evidence.includes(openRouterModelPage(target))) throw invalid;
  if (mapping.status === 'alternative') return mapping as unknown as OpenRouterMapping;

  const slug =
    knownSlug(model.provider) ?? (SLUG_LIKE.test(model.provider) && target === model.id ? model.provider : undefined);
  if (slug === undefined || !target.startsWith(`${slug}/`)) throw invalid;
  const qualifiedModelId = model.id.includes('/') ? model.id : `${slug}/${model.id}`;
  const expectedMatch = target === qualifiedModelId ? 'exact' : 'alias';
  if (mapping.match !== expectedMatch) throw invalid;
  if (expectedMatch === 'alias') {
    const vendorHosts = documentationHosts(model.provider);
    if (!hosts.some((host) => host !== undefined && vendorHosts.includes(host))) throw invalid;
  }
  return mapping as unknown as OpenRouterMapping;
}

/** The frame, typed, when the value is a frame that may be installed; otherwise raises why not. */
export function validateFrame(value: unknown): Frame {
  if (
    !isPlainObject(value) ||
    !isNonBlank(value.id) ||
    !isNonBlank(value.name) ||
    !isNonBlank(value.version) ||
    typeof value.researchedAt !== 'string' ||
    Number.isNaN(Date.parse(value.researchedAt)) ||
    !Array.isArray(value.models) ||
    value.models.length === 0
  ) {
    throw new Error(FRAME_SHAPE_ERROR);
  }
  const models = value.models as unknown[];
  const hasMapping = models.some((model) => isPlainObject(model) && model.openrouter !== undefined);
  if ((value.resolution !== undefined || hasMapping) && !isValidResolution(value.resolution)) {
    throw new Error(RESOLUTION_ERROR);
  }
  const ids = new Set<string>();
  for (const model of models) {
    if (!isValidModel(model) || ids.has(model.id)) throw new Error(MODEL_ERROR);
    ids.add(model.id);
  }
  if (value.resolution !== undefined) {
    for (const model of models as FrameModel[]) {
      if (model.openrouter !== undefined) checkOpenRouterMapping(model, model.openrouter);
    }
  }
  return value as unknown as Frame;
}
