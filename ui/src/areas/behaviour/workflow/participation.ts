// How strongly a Brivet takes part in group conversations, read from its
// settings with the engine's bounds and defaults.
import type { BrivetConfiguration } from '../../data/workspace/types';

function clampedSetting(value: unknown, low: number, high: number): number | undefined {
  if (typeof value !== 'number' || !Number.isFinite(value)) return undefined;
  return Math.min(high, Math.max(low, Math.round(value)));
}

export function extroversionOf(brivet: BrivetConfiguration): number {
  return clampedSetting(brivet.extroversion, 0, 100) ?? 0;
}

export function contentionOf(brivet: BrivetConfiguration): number {
  return clampedSetting(brivet.contention, 0, 100) ?? 0;
}

export const DEFAULT_CONTEXT_MESSAGES = 50;

/** How many recent messages the Brivet reads: 1 to 150, 50 when unset. */
export function contextMessagesOf(brivet: BrivetConfiguration): number {
  const value = brivet.contextMessages;
  if (value === 0 || typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_CONTEXT_MESSAGES;
  return clampedSetting(value, 1, 150) ?? DEFAULT_CONTEXT_MESSAGES;
}
