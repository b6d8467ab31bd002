// Model setup: which models the device can route, and making sure a model has
// a saved route before a Brivet uses it, enabling it with its provider when
// it can. Loaded lazily by the areas that save Brivets and run replies.
import {
  featherlessEnableRequest,
  featherlessInstalled,
  featherlessSoul,
  getModelFrameSnapshot,
  localSoul,
  localSouls,
  openRouterEnableRequest,
  openRouterInstalled,
  providerNameForSlug,
  type FeatherlessEnableRequest,
  type OpenRouterEnableRequest,
} from '../../data/catalog';
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';
import { errorMessage } from '../../../kit/errorMessage';
import { stoppedError } from '../../../kit/stopping';
import { ModelChoiceError } from './modelChoiceError';
import { configuredFallbackCandidates } from './modelAttempts';
import { cliSoulKind, isProviderQualified, modelProvider } from './modelIds';
import { classifyRuntimeError, runtimeErrorSummary } from './runtimeErrors';

export { ModelChoiceError };

export const NO_SAVED_ROUTE = "Set up this Brivet's model with ";
const LOCAL_UNAVAILABLE =
  'This local model is unavailable. Choose a registered local Soul from the device’s model catalog.';
const DESKTOP_TO_CONFIGURE = 'Open Brivet Desktop to configure this hosted Soul.';
const UNKNOWN_PROVIDER = 'Choose a registered chat model from the enabled provider catalog.';
const FEATHERLESS_SETUP =
  "Set up this Brivet's model with Featherless before sending a message. Enable the frame and choose a catalog model.";
const OPENROUTER_FRAME_OFF =
  "Set up this Brivet's model with OpenRouter before sending a message. Enable the OpenRouter frame.";
const OPENROUTER_ID_NEEDED =
  "Set up this Brivet's model with OpenRouter before sending a message. Choose an exact, provider-qualified model ID or a mapped Soul.";
const SOUL_FAILURES_THAT_STAY =
  /unavailable in the current OpenRouter catalog|currently unavailable on Featherless\. Refresh the model catalog/i;

/** What model setup asks of the window host. */
export interface ModelSetupHost {
  /** Refuses with the sentence outside the desktop app. */
  requireDesktop(sentence: string): void;
  savedRoute(model: string): Promise<string>;
  configuredHostedModels(): Promise<string[]>;
  localSoulIds(): string[];
  enableOpenRouterModel(request: OpenRouterEnableRequest): Promise<string>;
  enableFeatherlessModel(request: FeatherlessEnableRequest): Promise<string>;
}

function asError(refusal: unknown): Error {
  return new Error(errorMessage(refusal));
}

const desktopSetup: ModelSetupHost = {
  requireDesktop: () => {},
  savedRoute: (model) =>
    invoke('openrouter_chat_route', { model }).catch((refusal) => Promise.reject(asError(refusal))),
  configuredHostedModels: () => invoke('configured_hosted_chat_models'),
  localSoulIds: () => localSouls().map((soul) => soul.id),
  enableOpenRouterModel: (request) =>
    invoke('openrouter_enable_model', request).catch((refusal) => Promise.reject(asError(refusal))),
  enableFeatherlessModel: (request) =>
    invoke('featherless_enable_model', request).catch((refusal) => Promise.reject(asError(refusal))),
};

const previewSetup: ModelSetupHost = {
  requireDesktop: (sentence) => {
    throw new Error(sentence);
  },
  savedRoute: async () => {
    throw new Error(DESKTOP_TO_CONFIGURE);
  },
  configuredHostedModels: async () => [],
  localSoulIds: () => [],
  enableOpenRouterModel: async () => {
    throw new Error(DESKTOP_TO_CONFIGURE);
  },
  enableFeatherlessModel: async () => {
    throw new Error(DESKTOP_TO_CONFIGURE);
  },
};

export const modelSetupHost = hostBackend({ desktop: desktopSetup, preview: previewSetup });

/** A soul that routes to itself: a coding agent, or a local server registered on this device. */
export function routesToItself(model: string): boolean {
  return cliSoulKind(model) !== undefined || localSoul(model) !== undefined;
}

export async function configuredChatModels(): Promise<string[]> {
  const host = modelSetupHost();
  let hosted: string[];
  try {
    hosted = await host.configuredHostedModels();
  } catch {
    hosted = [];
  }
  const featherlessOn = featherlessInstalled();
  const openRouterOn = openRouterInstalled();
  const usable = hosted.filter((id) => (id.startsWith('featherless:') ? featherlessOn : openRouterOn));
  return [...usable, ...[...host.localSoulIds()].sort()];
}

function openRouterVendor(id: string): string {
  const slash = id.indexOf('/');
  return slash === -1 ? id : id.slice(0, slash);
}

/** Saves a model id's route to an OpenRouter model, which OpenRouter's catalog must list. */
export function enableOpenRouterModel(model: string, openrouterId: string): Promise<string> {
  return modelSetupHost().enableOpenRouterModel({
    model,
    provider: providerNameForSlug(openRouterVendor(openrouterId)),
    openrouterId,
  });
}

/** The model's saved route; created with its provider when none is saved, or confirmed again with `force`. */
export async function prepareChatModel(model: string, force = false): Promise<string> {
  if (routesToItself(model)) return model;
  const provider = modelProvider(model);
  if (provider === 'local') throw new ModelChoiceError(LOCAL_UNAVAILABLE);
  const host = modelSetupHost();
  host.requireDesktop(DESKTOP_TO_CONFIGURE);
  if (provider !== 'featherless' && provider !== 'openrouter') throw new ModelChoiceError(UNKNOWN_PROVIDER);

  let route: string | undefined;
  try {
    route = await host.savedRoute(model);
  } catch (error) {
    if (!errorMessage(error).includes(NO_SAVED_ROUTE)) throw error;
  }
  if (route !== undefined && !force) return route;

  if (provider === 'featherless') {
    const entry = featherlessSoul(model);
    if (!entry || !featherlessInstalled()) throw new Error(FEATHERLESS_SETUP);
    return host.enableFeatherlessModel(featherlessEnableRequest(entry));
  }
  if (!openRouterInstalled()) throw new Error(OPENROUTER_FRAME_OFF);
  const listed = getModelFrameSnapshot().models.find((entry) => entry.id === model);
  const openrouterId = route ?? model;
  if (!listed && !isProviderQualified(openrouterId)) throw new ModelChoiceError(OPENROUTER_ID_NEEDED);
  const request =
    listed && route === undefined
      ? openRouterEnableRequest(listed)
      : { model, provider: providerNameForSlug(openRouterVendor(openrouterId)), openrouterId };
  return host.enableOpenRouterModel(request);
}

export interface ModelPreparation {
  unavailable: { model: string; reason: string }[];
  availableFallbacks: string[];
  checkedHostedModels: string[];
}

function stopIfAborted(signal?: AbortSignal): void {
  if (signal?.aborted) throw signal.reason ?? stoppedError();
}

function isHosted(model: string): boolean {
  return cliSoulKind(model) === undefined && modelProvider(model) !== 'local';
}

function soulFailureStays(error: unknown): boolean {
  const category = classifyRuntimeError(error);
  return (
    error instanceof ModelChoiceError ||
    SOUL_FAILURES_THAT_STAY.test(errorMessage(error)) ||
    category === 'policy' ||
    category === 'runtime' ||
    category === 'cancelled'
  );
}

/** Checks a Brivet's soul and fallbacks with their providers before they are saved. */
export async function prepareAgentModels(
  soul: string,
  fallbacks: readonly string[],
  signal?: AbortSignal,
): Promise<ModelPreparation> {
  const result: ModelPreparation = { unavailable: [], availableFallbacks: [], checkedHostedModels: [] };
  const skipped = new Set<string>();
  let soulFailure: { error: unknown } | undefined;
  for (const model of [...new Set([soul, ...fallbacks])].filter((id) => id !== '')) {
    stopIfAborted(signal);
    try {
      await prepareChatModel(model, true);
      if (isHosted(model)) result.checkedHostedModels.push(model);
      if (model !== soul) result.availableFallbacks.push(model);
    } catch (error) {
      stopIfAborted(signal);
      const category = classifyRuntimeError(error);
      if (category === 'credentials' || category === 'credits') skipped.add(modelProvider(model));
      if (model === soul) {
        if (soulFailureStays(error)) throw error;
        soulFailure = { error };
      }
      result.unavailable.push({ model, reason: runtimeErrorSummary(error) });
    }
  }
  if (soulFailure && result.availableFallbacks.length === 0) {
    const candidates = configuredFallbackCandidates([soul, ...fallbacks], await configuredChatModels(), skipped).slice(
      0,
      8,
    );
    let rescued = false;
    for (const candidate of candidates) {
      stopIfAborted(signal);
      try {
        await prepareChatModel(candidate, true);
      } catch {
        continue;
      }
      result.availableFallbacks.push(candidate);
      if (isHosted(candidate)) result.checkedHostedModels.push(candidate);
      rescued = true;
      break;
    }
    if (!rescued) throw soulFailure.error;
  }
  stopIfAborted(signal);
  return result;
}
