// Getting a Brivet's soul ready after a reply failed for want of setup: the
// catalog choice the setup dialog can route, or, for a model no catalog
// knows, the provider whose key to manage and, when no key can route it, a
// new soul.
import { requiresModelSetup } from '../../areas/behaviour/engine/modelSetup';
import type { LocalChatMessage } from '../../areas/data/journal/records';
import {
  FEATHERLESS_PREFIX,
  featherlessSoul,
  mergeSoulModels,
  type FrameModel,
  type SoulCatalogSnapshot,
} from '../../areas/data/catalog';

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
 * replies lead to the choice of another soul.
 */
export const CHOOSE_SOUL_LABEL = 'Choose soul';

/**
 * The setup button under one of a Brivet's messages, if any. A catalog soul's
 * setup is offered on every failed or stopped reply; choosing another soul
 * only where the reply failed for want of setup, not after a stop or another
 * failure. A recovery's own message (its tool's transcript) offers neither:
 * the soul did not write it.
 */
export function setupButtonLabel(
  message: Pick<LocalChatMessage, 'status' | 'error' | 'runtimeEventId'>,
  setup: SoulSetup | undefined,
): string | undefined {
  if (!setup || message.runtimeEventId !== undefined) return undefined;
  if (message.status !== 'failed' && message.status !== 'interrupted') return undefined;
  if (setup.choice) return soulSetupLabel(setup);
  return message.status === 'failed' && requiresModelSetup(message.error ?? '') ? CHOOSE_SOUL_LABEL : undefined;
}

/** What the setup of a failed reply's soul does next. */
export type SetupStep =
  /** The setup dialog routes the catalog choice, asking for the key when it is missing. */
  | { kind: 'model'; choice: FrameModel }
  /** The provider's key; with `thenSoul`, the key alone cannot route the soul, so a new one is chosen after it. */
  | { kind: 'key'; provider: SoulProvider; thenSoul: boolean }
  /** The key is there and cannot route the soul: another soul is chosen. */
  | { kind: 'soul' };

export function setupStep(setup: SoulSetup, key: { connected: boolean; routesSoul: boolean }): SetupStep {
  if (setup.choice) return { kind: 'model', choice: setup.choice };
  if (key.routesSoul) return { kind: 'key', provider: setup.provider, thenSoul: false };
  return key.connected ? { kind: 'soul' } : { kind: 'key', provider: setup.provider, thenSoul: true };
}

/** Whether a failed reply of a Brivet with this soul offers a way to set it up. */
export function offersSoulSetup(soul: string, setup: SoulSetup): boolean {
  return setup.choice !== undefined || !(soul.startsWith('cli:') || soul.startsWith('local:') || soul.trim() === '');
}
