// What a model id says about where its replies come from: a coding agent on
// this machine ("cli:codex", "cli:claude"), a local model server ("local:"
// + UUID), Featherless ("featherless:" + catalog id), or OpenRouter (any
// other id, routed through the model mapping saved on this device).

export type CliSoulKind = 'codex' | 'claude';

export type HostedProviderName = 'OpenRouter' | 'Featherless';

export interface HostedProvider {
  name: HostedProviderName;
  /** The API base the model client addresses; the native relay decides where it really goes. */
  base: string;
  /** The one address the native fetcher accepts requests for. */
  chatEndpoint: string;
}

export const OPENROUTER_API_BASE = 'https://openrouter.ai/api/v1';
export const FEATHERLESS_API_BASE = 'https://api.featherless.ai/v1';

const PROVIDER_PREFIX = /^([A-Za-z][A-Za-z0-9-]*):/;
const PROVIDER_QUALIFIED = /^~?[a-zA-Z0-9._:-]+\/[a-zA-Z0-9._/:-]+$/;

/** "codex" or "claude" for a command-line soul, else nothing. */
export function cliSoulKind(id: string): CliSoulKind | undefined {
  if (id === 'cli:codex') return 'codex';
  if (id === 'cli:claude') return 'claude';
  return undefined;
}

export const cliSoulHarness = cliSoulKind;

/** A command-line soul's id itself; else the lower-cased provider prefix ("local", "featherless"); else "openrouter". */
export function modelProvider(id: string): string {
  if (cliSoulKind(id)) return id;
  const prefix = PROVIDER_PREFIX.exec(id);
  return prefix ? prefix[1]!.toLowerCase() : 'openrouter';
}

export function isLocalModelId(id: string): boolean {
  return modelProvider(id) === 'local';
}

/** An OpenRouter id that names its vendor: optional "~", vendor, "/", model. */
export function isProviderQualified(id: string): boolean {
  return PROVIDER_QUALIFIED.test(id);
}

function hostedProvider(name: HostedProviderName, base: string): HostedProvider {
  return { name, base, chatEndpoint: `${base}/chat/completions` };
}

const OPENROUTER = hostedProvider('OpenRouter', OPENROUTER_API_BASE);
const FEATHERLESS = hostedProvider('Featherless', FEATHERLESS_API_BASE);

export function hostedProviderFor(id: string): HostedProvider {
  return modelProvider(id) === 'featherless' ? FEATHERLESS : OPENROUTER;
}

export const providerEndpoint = hostedProviderFor;
