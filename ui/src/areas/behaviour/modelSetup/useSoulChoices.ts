import { useEffect, useMemo } from 'react';
import {
  fetchFeatherlessSouls,
  fetchHostedSouls,
  mergeSoulModels,
  useSoulCatalog,
  type FrameModel,
} from '../../data/catalog';
import { catalogsToLoad, type SoulSource } from './soulPicker';

/**
 * The soul choices a picker offers (the frame's models, then the hosted and
 * Featherless catalogs), loading each catalog once while the picker is enabled.
 */
export function useSoulChoices(
  value: string,
  models: readonly FrameModel[],
  source: SoulSource | undefined,
  enabled: boolean,
) {
  const catalog = useSoulCatalog((snapshot) => snapshot);
  const choices = useMemo(
    () => mergeSoulModels(models, [...catalog.hosted, ...catalog.featherless.models], value),
    [models, catalog.hosted, catalog.featherless.models, value],
  );
  const wanted = catalogsToLoad(catalog, source, enabled).join(' ');
  useEffect(() => {
    // Failures land in the catalog snapshot, where the picker shows them.
    if (wanted.includes('hosted')) fetchHostedSouls().catch(() => {});
    if (wanted.includes('featherless')) fetchFeatherlessSouls().catch(() => {});
  }, [wanted]);
  return { catalog, choices };
}
