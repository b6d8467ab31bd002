// Settings that a model's output may never decide, whoever asked for them:
// which local program a usage script runs (admission runs it as an ordinary
// process with the person's rights), and full access for a coding tool. A
// settings reply, the command language's agent commands and the creator's
// extraction all pass their proposal through here before saving; the person's
// own usage card and settings pages do not.
import { configuredCodingTools, codingToolAccess, type CodingToolEntry } from '../coding/codingTools';
import { isPlainObject } from '../../data/journal/records';
import { validateUsagePolicy } from '../../data/usage';
import type { BrivetSettings } from './settingsValidation';

export const USAGE_SCRIPT_OWNER_ONLY = 'Usage scripts can only be changed by the owner in the usage card.';
export const FULL_ACCESS_OWNER_ONLY =
  'Full access for coding tools can only be granted by the owner in Brivet settings.';

/** The saved script as the validator would write it, so that key order alone never counts as a change. */
function scriptText(policy: unknown): string | undefined {
  if (!isPlainObject(policy) || policy.script === undefined) return undefined;
  try {
    return JSON.stringify(validateUsagePolicy({ script: policy.script }).script);
  } catch {
    return JSON.stringify(policy.script);
  }
}

function fullAccessTools(tools: readonly CodingToolEntry[]): Set<string> {
  return new Set(tools.filter((entry) => codingToolAccess(entry) === 'full-access').map((entry) => entry.tool));
}

/**
 * Refuses validated settings proposed by model output that add, change or
 * remove a usage script, or give a coding tool full access it does not
 * already have. `saved` is the Brivet as stored, or nothing for a new one.
 * Limits and the legacy rule stay open: the rule runs sandboxed.
 */
export function checkModelProposedSettings(saved: Record<string, unknown> | undefined, settings: BrivetSettings): void {
  if (Object.hasOwn(settings, 'usagePolicy') && scriptText(settings.usagePolicy) !== scriptText(saved?.usagePolicy)) {
    throw new Error(USAGE_SCRIPT_OWNER_ONLY);
  }
  if (Object.hasOwn(settings, 'tools')) {
    const granted = fullAccessTools(saved ? configuredCodingTools(saved) : []);
    const wanted = fullAccessTools(configuredCodingTools({ tools: settings.tools }));
    if ([...wanted].some((tool) => !granted.has(tool))) throw new Error(FULL_ACCESS_OWNER_ONLY);
  }
}
