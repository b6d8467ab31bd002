// What a model-picker frame is made of: ranked models with the coding brains
// that can drive them and, per model, the research that ties it to one
// OpenRouter model. Plain data and the tables the checks read.

export type BrainId = 'codex' | 'claude' | 'opencode' | 'cline' | 'none';

export interface Brain {
  id: BrainId;
  name: string;
  /** The only provider whose models this brain drives; none drives every provider's. */
  provider?: string;
}

export const BRAINS: readonly Brain[] = [
  { id: 'codex', name: 'Codex', provider: 'OpenAI' },
  { id: 'claude', name: 'Claude Code', provider: 'Anthropic' },
  { id: 'opencode', name: 'OpenCode' },
  { id: 'cline', name: 'Cline' },
  { id: 'none', name: 'No coding brain' },
];

export interface OpenRouterEvidence {
  /** Distinct https pages on the OpenRouter site or the vendor's documentation. */
  evidence: string[];
  notes: string;
}

export type OpenRouterMapping =
  | (OpenRouterEvidence & { status: 'resolved'; id: string; match: 'exact' | 'alias' })
  | (OpenRouterEvidence & { status: 'alternative'; suggestedId: string })
  | (OpenRouterEvidence & { status: 'unresolved' });

/** A ranked model of a frame, and also the shape of a soul choice from a hosted catalog. */
export interface FrameModel {
  id: string;
  name: string;
  provider: string;
  score: number;
  source: string;
  brains: BrainId[];
  openrouter?: OpenRouterMapping;
  /** Set on choices from the Featherless catalog: its exact catalog id. */
  featherless?: { id: string };
}

export interface FrameResolution {
  schemaVersion: 1;
  resolvedAt: string;
  researchSha256: string;
  catalogSha256: string;
  catalogSource: string;
  catalogFetchedAt: string;
}

export interface Frame {
  id: string;
  name: string;
  version: string;
  researchedAt: string;
  models: FrameModel[];
  resolution?: FrameResolution;
}

/** Provider names as frames write them, and the vendor slug OpenRouter files their models under. */
export const OPENROUTER_VENDOR_SLUGS: Readonly<Record<string, string>> = {
  OpenAI: 'openai',
  Anthropic: 'anthropic',
  Moonshot: 'moonshotai',
  Google: 'google',
  Meta: 'meta-llama',
  Alibaba: 'qwen',
  Xiaomi: 'xiaomi',
  InclusionAI: 'inclusionai',
  StepFun: 'stepfun',
  'Institute of Foundation Models': 'ifm',
  Reflection: 'reflection',
  NVIDIA: 'nvidia',
  'Thinking Machines': 'thinkingmachines',
  Cohere: 'cohere',
  IBM: 'ibm-granite',
  Mistral: 'mistralai',
  xAI: 'x-ai',
  DeepSeek: 'deepseek',
  'Z.ai': 'z-ai',
  MiniMax: 'minimax',
  'Nous Research': 'nousresearch',
};

/** The provider name of an OpenRouter vendor slug; an unknown slug names itself. */
export function providerNameForSlug(slug: string): string {
  const entry = Object.entries(OPENROUTER_VENDOR_SLUGS).find(([, known]) => known === slug);
  return entry ? entry[0] : slug;
}

/** Hosts whose pages count as a vendor's own word on what its models are called. */
export const PROVIDER_DOCUMENTATION_HOSTS: Readonly<Record<string, readonly string[]>> = {
  OpenAI: ['platform.openai.com', 'developers.openai.com'],
  Anthropic: ['docs.anthropic.com', 'docs.claude.com'],
  Moonshot: ['platform.moonshot.ai'],
  Google: ['ai.google.dev', 'cloud.google.com'],
  Mistral: ['docs.mistral.ai'],
  xAI: ['docs.x.ai'],
  DeepSeek: ['api-docs.deepseek.com'],
  'Z.ai': ['docs.z.ai'],
  MiniMax: ['platform.minimax.io'],
};

/** Where research evidence and model pages on OpenRouter live. */
export const OPENROUTER_SITE_HOST = 'openrouter.ai';

/** The public catalog a frame's resolution was checked against. */
export const OPENROUTER_CATALOG_SOURCE = 'https://openrouter.ai/api/v1/models';

/** The benchmark site every ranking links to. */
export const BENCHMARK_SITE_HOST = 'artificialanalysis.ai';

/** The OpenRouter page of a model id, which is also the evidence that the id exists there. */
export function openRouterModelPage(openrouterId: string): string {
  return `https://${OPENROUTER_SITE_HOST}/${openrouterId}`;
}

/** An OpenRouter id qualified by its vendor: an optional "~", the vendor, "/", the model. */
export const PROVIDER_QUALIFIED_ID = /^~?[A-Za-z0-9._:-]+\/[A-Za-z0-9._/:-]+$/;
