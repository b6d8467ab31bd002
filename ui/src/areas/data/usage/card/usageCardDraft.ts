// The usage card's drafts and the policy they stand for. The card edits
// text, so a value is built from the drafts (stopping at the first problem,
// which the card shows in place) before it is validated like any policy.
import { validateUsagePolicy } from '../policy';
import { USAGE_LIMIT_KEYS, type UsageLimitKey, type UsagePolicy } from '../../../../native/records/usage';
import { NODE_EXAMPLE, PYTHON_EXAMPLE, isExampleSource } from './usageExamples';

export const DEFAULT_SCRIPT_TIMEOUT_MS = 2000;
const MAX_LIMIT = 1_000_000_000_000;

export interface UsageDraft {
  limits: Record<UsageLimitKey, string>;
  scriptEnabled: boolean;
  executable: string;
  source: string;
  args: string;
  timeout: string;
  rule: string;
}

export type UsageRuntime = 'node' | 'python' | 'custom';

export type BuiltPolicy = { value: UsagePolicy; error?: undefined } | { value?: undefined; error: string };

function savedPolicy(policy: unknown): UsagePolicy {
  return typeof policy === 'object' && policy !== null && !Array.isArray(policy) ? policy : {};
}

/** The drafts of a saved policy: what the card shows before anything is edited. */
export function usageDraftOf(policy: unknown): UsageDraft {
  const saved = savedPolicy(policy);
  const limits = Object.fromEntries(
    USAGE_LIMIT_KEYS.map((key) => [key, typeof saved[key] === 'number' ? String(saved[key]) : '']),
  ) as Record<UsageLimitKey, string>;
  const script = saved.script;
  return {
    limits,
    scriptEnabled: script !== undefined,
    executable: script?.executable ?? 'node',
    source: script?.source ?? NODE_EXAMPLE,
    args: JSON.stringify(script?.args ?? []),
    timeout: String(script?.timeoutMs ?? DEFAULT_SCRIPT_TIMEOUT_MS),
    rule: typeof saved.rule === 'string' ? saved.rule : '',
  };
}

/** The saved policy as the card compares it with what it would save. */
export function comparableSavedPolicy(policy: unknown): UsagePolicy {
  const saved = savedPolicy(policy);
  const value: UsagePolicy = {};
  for (const key of USAGE_LIMIT_KEYS) if (saved[key] !== undefined) value[key] = saved[key];
  if (saved.script) {
    value.script = {
      executable: saved.script.executable,
      source: saved.script.source,
      args: saved.script.args ?? [],
      timeoutMs: saved.script.timeoutMs ?? DEFAULT_SCRIPT_TIMEOUT_MS,
    };
  } else if (typeof saved.rule === 'string' && saved.rule.trim() !== '') {
    value.rule = saved.rule;
  }
  return value;
}

/** A limit field is marked when it holds text that is not a whole number from 0 to a trillion. */
export function isInvalidLimit(text: string): boolean {
  if (text.trim() === '') return false;
  const value = Number(text);
  return !Number.isSafeInteger(value) || value < 0 || value > MAX_LIMIT;
}

function stringList(text: string): string[] | undefined {
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) && value.every((item) => typeof item === 'string') ? value : undefined;
  } catch {
    return undefined;
  }
}

function scriptTimeout(text: string): number | undefined {
  const value = Number(text);
  return text.trim() !== '' && Number.isInteger(value) && value >= 100 && value <= 30_000 ? value : undefined;
}

/** The policy the drafts stand for, or the first sentence that stops it from being saved. */
export function buildUsagePolicy(draft: UsageDraft): BuiltPolicy {
  const value: Record<string, unknown> = {};
  for (const key of USAGE_LIMIT_KEYS) {
    const text = draft.limits[key];
    if (text.trim() !== '') value[key] = Number(text);
  }
  if (draft.scriptEnabled) {
    const args = stringList(draft.args);
    if (!args) return { error: 'Runtime arguments must be a JSON array of strings.' };
    if (draft.executable.trim() === '') return { error: 'Enter the executable for your usage script.' };
    if (draft.source.trim() === '') return { error: 'Enter your usage script.' };
    const timeoutMs = scriptTimeout(draft.timeout);
    if (timeoutMs === undefined) return { error: 'Script timeout must be from 100 to 30,000 milliseconds.' };
    value.script = { executable: draft.executable, source: draft.source, args, timeoutMs };
  } else if (draft.rule.trim() !== '') {
    value.rule = draft.rule;
  }
  try {
    return { value: validateUsagePolicy(value) };
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}

export function runtimeOf(executable: string): UsageRuntime {
  if (executable === 'node') return 'node';
  if (executable === 'python3') return 'python';
  return 'custom';
}

/** Choosing a runtime sets its executable, and swaps an untouched example for the runtime's own. */
export function withRuntime(draft: UsageDraft, runtime: UsageRuntime): UsageDraft {
  const executable = runtime === 'node' ? 'node' : runtime === 'python' ? 'python3' : '';
  const source = isExampleSource(draft.source) ? (runtime === 'python' ? PYTHON_EXAMPLE : NODE_EXAMPLE) : draft.source;
  return { ...draft, executable, source };
}
