// The model catalogs the model client reads: local souls registered on this
// device, Featherless catalog ids, OpenRouter vendor names and the
// model-picker frame.
export { featherlessSoul, type FeatherlessSoul } from './featherlessSoul';
export {
  CHOOSE_LOCAL_KIND,
  INVALID_LOCAL_MODEL,
  LOCAL_SOUL_NOT_SAVED,
  localSoul,
  localSouls,
  saveLocalSoul,
  type LocalSoul,
} from './localSouls';
export { frameModel, type FrameModel, type OpenRouterEnableRequest } from './modelFrame';
export { OPENROUTER_VENDOR_SLUGS, providerNameForSlug } from './vendorSlugs';
