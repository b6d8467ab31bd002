// The model area. The model client (`./nativeChat`) and model setup
// (`./chatModels`) are loaded lazily by the areas that use them; these pure
// functions are shared across the interface.
export { INVALID_FALLBACKS, attemptModels, soulAndFallbacks, validateFallbackModels } from './fallbackModels';
export {
  ATTEMPT_TIMED_OUT,
  DEFAULT_MODEL_TIMEOUT_MS,
  NO_MODEL_CONFIGURED,
  configuredFallbackCandidates,
  extraRoutes,
  modelAffinity,
  modelDistance,
  runWithModelFallbacks,
  type AttemptOptions,
  type AttemptResult,
} from './modelAttempts';
export { LOCAL_URL_CONTROLS, LOCAL_URL_REQUIRED, localEndpoint } from '../../data/catalog/localEndpoint';
export { ModelChoiceError } from './modelChoiceError';
export {
  FEATHERLESS_API_BASE,
  OPENROUTER_API_BASE,
  cliSoulHarness,
  cliSoulKind,
  hostedProviderFor,
  modelProvider,
  providerEndpoint,
  type HostedProvider,
} from './modelIds';
export {
  classifyRuntimeError,
  isRetryableModelError,
  runtimeErrorSummary,
  type RuntimeErrorCategory,
} from './runtimeErrors';
export { managementChain } from '../../data/workspace/rules';
