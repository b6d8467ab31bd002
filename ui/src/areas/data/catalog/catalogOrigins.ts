// Where the public model catalogs are read from. The native side owns these
// addresses (an installation or a test may point them elsewhere); the page
// asks once and never names a service host itself.
import { invoke } from '../../../native';
import { hostBackend } from '../../../native/backend';

export interface CatalogOrigins {
  /** The OpenRouter API origin; its public lists live under "/api/v1". */
  openrouter: string;
  /** The Featherless API origin, where the relay sends Featherless replies. */
  featherless: string;
  /** The Hugging Face origin whose "/api/models" searches public models. */
  huggingFace: string;
}

export const CATALOGS_NEED_DESKTOP = 'Model catalogs are available in the Brivet desktop app.';

interface OriginSource {
  read(): Promise<CatalogOrigins>;
}

const desktopOrigins: OriginSource = { read: () => invoke('model_catalog_origins') };
const previewOrigins: OriginSource = {
  read: async () => {
    throw new Error(CATALOGS_NEED_DESKTOP);
  },
};
const originSource = hostBackend({ desktop: desktopOrigins, preview: previewOrigins });

function checkedOrigin(value: unknown): string {
  if (typeof value === 'string') {
    try {
      const url = new URL(value);
      if ((url.protocol === 'https:' || url.protocol === 'http:') && url.origin === value) return value;
    } catch {
      // falls through to the refusal below
    }
  }
  throw new Error('The app reported an invalid model catalog address.');
}

let known: Promise<CatalogOrigins> | undefined;

/** The configured origins; asked once per page, asked again after a failure. */
export function catalogOrigins(): Promise<CatalogOrigins> {
  known ??= originSource()
    .read()
    .then((origins) => ({
      openrouter: checkedOrigin(origins.openrouter),
      featherless: checkedOrigin(origins.featherless),
      huggingFace: checkedOrigin(origins.huggingFace),
    }));
  known.catch(() => {
    known = undefined;
  });
  return known;
}
