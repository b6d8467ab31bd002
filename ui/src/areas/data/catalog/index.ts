// Model frames and catalogs: the frame the pickers rank from, the hosted,
// Featherless and local soul choices, and the media models.
export { BUILT_IN_MODEL_FRAME, PICKER_VERSION } from './builtInFrame';
export { catalogOrigins, type CatalogOrigins } from './catalogOrigins';
export {
  BRAINS,
  OPENROUTER_VENDOR_SLUGS,
  providerNameForSlug,
  type Brain,
  type BrainId,
  type Frame,
  type FrameModel,
  type OpenRouterMapping,
} from './frameRecords';
export { intelligenceModel, rankedModels } from './frameRanking';
export {
  getModelFrameSnapshot,
  installFrame,
  installFrameFile,
  subscribeModelFrame,
  useModelFrame,
} from './frameStore';
export {
  type HostedFrame,
  featherlessInstalled,
  openRouterInstalled,
  setFeatherlessInstalled,
  setOpenRouterInstalled,
  subscribeFrameSwitches,
  useFeatherlessInstalled,
  useOpenRouterInstalled,
} from './frameSwitches';
export {
  forgetProviderKey,
  frameSummary,
  installLocalFrameFile,
  installProviderFrame,
  providerFrameStatus,
  restoreBundledFrame,
} from './frameSettings';
export { upgradeBundledFrame } from './frameUpgrade';
export { validateFrame } from './frameValidation';
export {
  FRAME_STORE_ENTRIES,
  frameStoreCountLabel,
  frameStoreEmptyMessage,
  matchingFrameStoreEntries,
} from './framesStore';
export {
  FEATHERLESS_PREFIX,
  cachedFeatherlessSouls,
  featherlessEnableRequest,
  featherlessModels,
  featherlessSoul,
  type FeatherlessEnableRequest,
} from './featherlessSouls';
export { cachedHostedSouls } from './hostedSouls';
export { LOCAL_PREFIX, localEndpoint, localSoul, localSouls, type LocalSoul, type LocalSoulKind } from './localSouls';
export { emptyMediaCatalog, fetchMediaModels, type MediaCatalog, type MediaModel } from './mediaCatalog';
export { openRouterEnableRequest, openRouterReadiness, type OpenRouterEnableRequest } from './openRouterEnable';
export { mergeSoulModels, modelMatchesSearch } from './soulChoices';
export {
  fetchFeatherlessSouls,
  fetchHostedSouls,
  getSoulCatalogSnapshot,
  saveLocalSoul,
  subscribeSoulCatalog,
  useSoulCatalog,
  type SoulCatalogSnapshot,
} from './soulCatalog';
