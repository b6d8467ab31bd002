// Getting a Brivet's soul ready after a reply failed for want of setup: the
// catalog choice the setup dialog can route, or, for a model no catalog
// knows, the provider whose key to manage.
import {
  FEATHERLESS_PREFIX,
  featherlessSoul,
  mergeSoulModels,
  type FrameModel,
  type SoulCatalogSnapshot,
} from '../catalog';

export type SoulProvider = 'OpenRouter' | 'Featherless';

export interface SoulSetup {
  provider: SoulProvider;
  /** The soul as a catalog choice; absent when no catalog lists it. */
  choice?: FrameModel;
}

export function soulSetup(
  soul: string,
  frameModels: readonly FrameModel[],
  catalog: Pick<SoulCatalogSnapshot, 'hosted' | 'featherless'>,
): SoulSetup {
  const provider: SoulProvider = soul.startsWith(FEATHERLESS_PREFIX) ? 'Featherless' : 'OpenRouter';
  const choices = mergeSoulModels(frameModels, [...catalog.hosted, ...catalog.featherless.models], soul);
  const choice = choices.find((model) => model.id === soul) ?? featherlessSoul(soul);
  return choice ? { provider, choice } : { provider };
}

/** The label of a failed reply's setup button. */
export function soulSetupLabel(setup: SoulSetup): string {
  return setup.choice ? `Set up soul / ${setup.provider}` : CHOOSE_SOUL_LABEL;
}

/**
 * A hosted soul no catalog lists cannot be routed by a key alone: its failed
 * replies lead to the Brivet's page, where the soul is chosen.
 */
export const CHOOSE_SOUL_LABEL = 'Choose soul';

/** Whether a failed reply of a Brivet with this soul offers a way to set it up. */
export function offersSoulSetup(soul: string, setup: SoulSetup): boolean {
  return setup.choice !== undefined || !(soul.startsWith('cli:') || soul.startsWith('local:') || soul.trim() === '');
}
