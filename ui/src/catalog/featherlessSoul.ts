// A "featherless:" model id read as a Featherless catalog entry: the id must
// have the form of a catalog model, whether or not the catalog was fetched.

export interface FeatherlessSoul {
  id: string;
  name: string;
  featherlessId: string;
}

const PREFIX = 'featherless:';
const CATALOG_ID = /^[a-zA-Z0-9._-]+\/[a-zA-Z0-9._-]+$/;

export function featherlessSoul(id: string): FeatherlessSoul | undefined {
  if (!id.startsWith(PREFIX)) return undefined;
  const featherlessId = id.slice(PREFIX.length);
  if (featherlessId.length > 240 || !CATALOG_ID.test(featherlessId)) return undefined;
  const [vendor, model] = featherlessId.split('/') as [string, string];
  if ([vendor, model].some((part) => part === '.' || part === '..')) return undefined;
  return { id, name: model, featherlessId };
}
