import { describe, expect, it } from 'vitest';
import {
  buildUsagePolicy,
  comparableSavedPolicy,
  isInvalidLimit,
  runtimeOf,
  usageDraftOf,
  withRuntime,
  type UsageDraft,
} from './usageCardDraft';
import { NODE_EXAMPLE, PYTHON_EXAMPLE, exampleFor } from './usageExamples';

const blank = usageDraftOf(undefined);
const withScript = (change: Partial<UsageDraft>): UsageDraft => ({ ...blank, scriptEnabled: true, ...change });

describe('the usage card drafts', () => {
  it('start from the saved policy, or from the defaults without one', () => {
    expect(blank).toMatchObject({ scriptEnabled: false, executable: 'node', source: NODE_EXAMPLE, args: '[]' });
    expect(blank.timeout).toBe('2000');
    expect(blank.limits.maxTokens).toBe('');
    const saved = usageDraftOf({ maxTokens: 0, script: { executable: 'python3', source: 'x', args: ['-u'] } });
    expect(saved).toMatchObject({ scriptEnabled: true, executable: 'python3', source: 'x', args: '["-u"]' });
    expect(saved.limits.maxTokens).toBe('0');
  });

  it.each([
    ['a blank limit', { limits: { ...blank.limits, maxEvents: ' ' } }, {}],
    [
      'limits as numbers',
      { limits: { ...blank.limits, maxEvents: '5', maxTokensPerHour: '0' } },
      { maxEvents: 5, maxTokensPerHour: 0 },
    ],
    ['a legacy rule while the script is off', { rule: 'usage.tokens < 10' }, { rule: 'usage.tokens < 10' }],
    ['no blank rule', { rule: '   ' }, {}],
  ])('build %s', (_name, change, policy) => {
    expect(buildUsagePolicy({ ...blank, ...change })).toEqual({ value: policy });
  });

  it('build a script with its arguments and timeout, leaving a kept rule out', () => {
    const built = buildUsagePolicy(withScript({ args: '["--flag"]', timeout: '500', rule: 'true' }));
    expect(built.value).toEqual({
      script: { executable: 'node', source: NODE_EXAMPLE, args: ['--flag'], timeoutMs: 500 },
    });
  });

  it.each([
    [{ args: '{"a":1}' }, 'Runtime arguments must be a JSON array of strings.'],
    [{ args: '[1]' }, 'Runtime arguments must be a JSON array of strings.'],
    [{ args: 'not json' }, 'Runtime arguments must be a JSON array of strings.'],
    [{ executable: '  ' }, 'Enter the executable for your usage script.'],
    [{ source: '\n' }, 'Enter your usage script.'],
    [{ timeout: '99' }, 'Script timeout must be from 100 to 30,000 milliseconds.'],
    [{ timeout: '30001' }, 'Script timeout must be from 100 to 30,000 milliseconds.'],
    [{ timeout: '150.5' }, 'Script timeout must be from 100 to 30,000 milliseconds.'],
  ])('refuse a script with %o', (change, error) => {
    expect(buildUsagePolicy(withScript(change))).toEqual({ error });
  });

  it.each(['-1', '1.5', '1000000000001', 'many'])('refuse the limit %s with the validation sentence', (text) => {
    expect(buildUsagePolicy({ ...blank, limits: { ...blank.limits, maxTokens: text } })).toEqual({
      error: 'Invalid usage limit: maxTokens.',
    });
    expect(isInvalidLimit(text)).toBe(true);
  });

  it('compares against the saved policy with the script defaults filled in and a blank rule dropped', () => {
    expect(comparableSavedPolicy({ maxEvents: 3, script: { executable: 'node', source: 's' }, rule: 'x' })).toEqual({
      maxEvents: 3,
      script: { executable: 'node', source: 's', args: [], timeoutMs: 2000 },
    });
    expect(comparableSavedPolicy({ rule: ' ' })).toEqual({});
    // What an untouched card builds equals what it compares with, so opening it saves nothing.
    const policy = { maxTokens: 7, script: { executable: 'python3', source: 's', args: ['a'], timeoutMs: 300 } };
    expect(buildUsagePolicy(usageDraftOf(policy)).value).toEqual(comparableSavedPolicy(policy));
  });

  it('names the runtime by its executable and swaps only an untouched example', () => {
    expect([runtimeOf('node'), runtimeOf('python3'), runtimeOf('python'), runtimeOf('')]).toEqual([
      'node',
      'python',
      'custom',
      'custom',
    ]);
    expect(withRuntime(withScript({}), 'python')).toMatchObject({ executable: 'python3', source: PYTHON_EXAMPLE });
    expect(withRuntime(withScript({ source: PYTHON_EXAMPLE }), 'custom')).toMatchObject({
      executable: '',
      source: NODE_EXAMPLE,
    });
    expect(withRuntime(withScript({ source: 'mine' }), 'python').source).toBe('mine');
    expect([exampleFor('/usr/bin/Python3'), exampleFor('ruby')]).toEqual([PYTHON_EXAMPLE, NODE_EXAMPLE]);
  });
});
