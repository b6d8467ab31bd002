// Checking a usage policy before it is saved or used: limits, a usage script
// or a legacy rule, each within the native side's bounds.
import { utf8Length } from '../journal/records';
import {
  USAGE_LIMIT_KEYS,
  type UsageLimitKey,
  type UsagePolicy,
  type UsageScript,
} from '../../../native/records/usage';

const MAX_LIMIT = 1_000_000_000_000;
const SCRIPT_KEYS = new Set(['executable', 'args', 'source', 'timeoutMs']);
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f]/;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function validScript(script: Record<string, unknown>): UsageScript | undefined {
  const { executable, source, args, timeoutMs } = script;
  if (Object.keys(script).some((key) => !SCRIPT_KEYS.has(key))) return undefined;
  if (
    typeof executable !== 'string' ||
    executable.trim() === '' ||
    executable.length > 4_096 ||
    CONTROL_CHARACTER.test(executable)
  ) {
    return undefined;
  }
  if (typeof source !== 'string' || source.trim() === '' || utf8Length(source) > 65_536) return undefined;
  if (
    args !== undefined &&
    !(
      Array.isArray(args) &&
      args.length <= 32 &&
      args.every((arg) => typeof arg === 'string' && arg.length <= 4_096 && !arg.includes('\u0000'))
    )
  ) {
    return undefined;
  }
  if (
    timeoutMs !== undefined &&
    !(Number.isInteger(timeoutMs) && (timeoutMs as number) >= 100 && (timeoutMs as number) <= 30_000)
  ) {
    return undefined;
  }
  return {
    executable,
    source,
    ...(args === undefined ? {} : { args: [...(args as string[])] }),
    ...(timeoutMs === undefined ? {} : { timeoutMs: timeoutMs as number }),
  };
}

/** A normalised copy of a usage policy, or an error naming the first fault. */
export function validateUsagePolicy(policy: unknown): UsagePolicy {
  if (!isObject(policy)) throw new Error('Usage policy must be an object.');
  const copy: UsagePolicy = {};
  for (const [key, value] of Object.entries(policy)) {
    if ((USAGE_LIMIT_KEYS as readonly string[]).includes(key)) {
      if (typeof value !== 'number' || !Number.isSafeInteger(value) || value < 0 || value > MAX_LIMIT) {
        throw new Error(`Invalid usage limit: ${key}.`);
      }
      copy[key as UsageLimitKey] = value;
    } else if (key === 'script') {
      if (!isObject(value)) throw new Error('Usage script must be an object.');
      const script = validScript(value);
      if (!script) throw new Error('Invalid usage script executable, source, arguments, or timeout.');
      copy.script = script;
    } else if (key === 'rule') {
      if (typeof value !== 'string' || utf8Length(value) > 16_000) {
        throw new Error('Usage rule must be at most 16,000 bytes.');
      }
      copy.rule = value;
    } else {
      throw new Error(`Unknown usage policy field: ${key}.`);
    }
  }
  if (copy.script && copy.rule !== undefined && copy.rule.trim() !== '') {
    throw new Error('Choose a usage script or a legacy rule, not both.');
  }
  return copy;
}

/** The policy runs a usage script or a legacy rule, which only the native side can. */
export function needsNativeRuntime(policy: UsagePolicy): boolean {
  return policy.script !== undefined || (policy.rule !== undefined && policy.rule.trim() !== '');
}
