// A model's display name from the picker's frame or the soul catalogs.
import { getModelFrameSnapshot, getSoulCatalogSnapshot } from '../../../areas/data/catalog';

export function catalogModelName(id: string): string | undefined {
  const catalog = getSoulCatalogSnapshot();
  return [...getModelFrameSnapshot().models, ...catalog.hosted, ...catalog.featherless.models].find(
    (model) => model.id === id,
  )?.name;
}
