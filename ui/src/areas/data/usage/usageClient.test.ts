import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../../native/testing/fakeHost';
import {
  UsageDenied,
  checkUsagePolicy,
  readUsageSummary,
  validateUsagePolicy,
  withUsagePermit,
  type UsageContext,
} from './usageClient';

afterEach(() => delete window.__brivetHost);

const scope = { workspaceId: 'workspace-1', userId: 'human-avery', apiOrigin: 'local' };
const script = { executable: 'node', source: 'console.log("{}")' };
const summary = { tokens: 1, tokensHour: 1, events: 1, eventsHour: 1, cliRunsHour: 0 };

describe('validateUsagePolicy', () => {
  it.each([
    'maxEvents',
    'maxEventsPerHour',
    'maxTokens',
    'maxTokensPerHour',
    'maxTokensPerRequest',
    'maxCliRunsPerHour',
  ])('takes %s as a limit and checks it', (key) => {
    expect(validateUsagePolicy({ [key]: 7 })).toEqual({ [key]: 7 });
    expect(() => validateUsagePolicy({ [key]: -7 })).toThrow(`Invalid usage limit: ${key}.`);
  });

  it('copies limits, scripts and rules in their normalised form', () => {
    expect(validateUsagePolicy({ maxTokens: 0, maxEvents: 1_000_000_000_000 })).toEqual({
      maxTokens: 0,
      maxEvents: 1e12,
    });
    expect(validateUsagePolicy({ script: { ...script, timeoutMs: 100 }, rule: '   ' })).toEqual({
      script: { ...script, timeoutMs: 100 },
      rule: '   ',
    });
    const copy = validateUsagePolicy({ script: { ...script, args: ['--x'] } });
    expect(copy.script).toEqual({ ...script, args: ['--x'] });
    expect(copy.script).not.toHaveProperty('timeoutMs');
  });

  it.each<[string, unknown, string]>([
    ['a list', [], 'Usage policy must be an object.'],
    ['null', null, 'Usage policy must be an object.'],
    ['a negative limit', { maxTokens: -1 }, 'Invalid usage limit: maxTokens.'],
    ['a null limit', { maxTokens: null }, 'Invalid usage limit: maxTokens.'],
    ['a fractional limit', { maxTokens: 1.5 }, 'Invalid usage limit: maxTokens.'],
    ['a limit above a trillion', { maxCliRunsPerHour: 1_000_000_000_001 }, 'Invalid usage limit: maxCliRunsPerHour.'],
    ['a script list', { script: [] }, 'Usage script must be an object.'],
    [
      'a script with an extra key',
      { script: { ...script, env: {} } },
      'Invalid usage script executable, source, arguments, or timeout.',
    ],
    [
      'a blank executable',
      { script: { ...script, executable: '  ' } },
      'Invalid usage script executable, source, arguments, or timeout.',
    ],
    [
      'a control character',
      { script: { ...script, executable: 'no\u007fde' } },
      'Invalid usage script executable, source, arguments, or timeout.',
    ],
    [
      'a source over 64 KiB',
      { script: { ...script, source: 'é'.repeat(32_769) } },
      'Invalid usage script executable, source, arguments, or timeout.',
    ],
    [
      '33 arguments',
      { script: { ...script, args: Array(33).fill('a') } },
      'Invalid usage script executable, source, arguments, or timeout.',
    ],
    [
      'a NUL in an argument',
      { script: { ...script, args: ['a\u0000'] } },
      'Invalid usage script executable, source, arguments, or timeout.',
    ],
    [
      'a timeout of 99',
      { script: { ...script, timeoutMs: 99 } },
      'Invalid usage script executable, source, arguments, or timeout.',
    ],
    [
      'a timeout of 30,001',
      { script: { ...script, timeoutMs: 30_001 } },
      'Invalid usage script executable, source, arguments, or timeout.',
    ],
    ['a rule over 16,000 bytes', { rule: 'x'.repeat(16_001) }, 'Usage rule must be at most 16,000 bytes.'],
    ['an unknown field', { maxTokens: 1, budget: 2 }, 'Unknown usage policy field: budget.'],
    ['a script and a rule', { script, rule: ' allow ' }, 'Choose a usage script or a legacy rule, not both.'],
  ])('refuses %s', (_, policy, sentence) => {
    expect(() => validateUsagePolicy(policy)).toThrow(sentence);
  });
});

describe('outside the desktop app', () => {
  it('accepts limits alone, and refuses scripts, rules and accounting', async () => {
    await expect(checkUsagePolicy({ maxTokens: 5, rule: ' ' })).resolves.toBeUndefined();
    await expect(checkUsagePolicy({ script })).rejects.toThrow('Usage scripts require the local desktop app.');
    await expect(checkUsagePolicy({ rule: 'true' })).rejects.toThrow('Usage scripts require the local desktop app.');
    await expect(readUsageSummary(scope, 'b')).rejects.toThrow(
      'Usage accounting is available in the local desktop app.',
    );
  });

  it('runs a Brivet without a policy with 4,096 tokens and no permit, and refuses a controlled one', async () => {
    const run = vi.fn(async (permit: unknown, allowance: number) => ({ permit, allowance }));
    const context: UsageContext = { scope, brivet: { id: 'b' } };
    await expect(withUsagePermit(context, { requestId: 'r', action: 'model', target: 'm' }, run)).resolves.toEqual({
      permit: null,
      allowance: 4096,
    });
    const denied = withUsagePermit(
      { scope, brivet: { id: 'b', usagePolicy: { maxTokens: 10 } } },
      { requestId: 'r', action: 'model', target: 'm' },
      run,
    );
    await expect(denied).rejects.toBeInstanceOf(UsageDenied);
    await expect(denied).rejects.toMatchObject({
      name: 'UsageDenied',
      message: 'Usage-controlled Brivets require the local desktop app.',
    });
    expect(run).toHaveBeenCalledOnce();
  });
});

describe('in the desktop app', () => {
  function desktop(settle: () => unknown = () => null) {
    return installFakeHost({
      brivet_usage_reserve: () => ({ maxOutputTokens: 1000, summary }),
      brivet_usage_settle: settle,
      brivet_usage_validate: () => null,
      brivet_usage_summary: () => summary,
    });
  }
  const context: UsageContext = {
    scope,
    brivet: { id: 'brivet-hermes', usagePolicy: { maxTokens: 100 } },
    eventType: '',
    channelId: 'channel-general',
    conversationKind: 'channel',
  };
  const request = { requestId: 'req-1', action: 'model' as const, target: 'openai/gpt-5' };

  it('reserves, runs with the allowance, settles the last reported tokens, and tells the window each time', async () => {
    const host = desktop();
    const changes = vi.fn();
    window.addEventListener('brivet-usage-changed', changes);
    const result = await withUsagePermit(context, request, async (permit, allowance, report) => {
      expect(changes).toHaveBeenCalledTimes(1);
      report(-1);
      report(2.5);
      report(40);
      report(12);
      report('50');
      return { permit, allowance };
    });
    window.removeEventListener('brivet-usage-changed', changes);
    const permit = { scope, brivetId: 'brivet-hermes', requestId: 'req-1' };
    expect(result).toEqual({ permit, allowance: 1000 });
    expect(host.callsOf('brivet_usage_reserve')).toEqual([
      {
        scope,
        brivetId: 'brivet-hermes',
        policy: { maxTokens: 100 },
        request: {
          ...request,
          inputTokens: 0,
          eventType: null,
          channelId: 'channel-general',
          conversationKind: 'channel',
          event: null,
        },
      },
    ]);
    expect(host.callsOf('brivet_usage_settle')).toEqual([{ permit, tokens: 12 }]);
    expect(changes).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['after a report of 0', 0],
    ['without a report', null],
  ])('settles when the run fails %s, and rethrows the run’s error', async (_, tokens) => {
    const host = desktop();
    const run = async (_permit: unknown, _allowance: number, report: (n: unknown) => void) => {
      if (tokens !== null) report(tokens);
      throw new Error('model failed');
    };
    await expect(withUsagePermit(context, request, run)).rejects.toThrow('model failed');
    expect(host.callsOf('brivet_usage_settle')).toEqual([
      { permit: { scope, brivetId: 'brivet-hermes', requestId: 'req-1' }, tokens },
    ]);
  });

  it('turns a refused reservation into UsageDenied and never runs', async () => {
    const host = desktop();
    host.handlers.brivet_usage_reserve = () => {
      throw 'This Brivet has used its token budget.';
    };
    const run = vi.fn();
    await expect(withUsagePermit(context, request, run)).rejects.toMatchObject({
      name: 'UsageDenied',
      message: 'This Brivet has used its token budget.',
    });
    expect(run).not.toHaveBeenCalled();
    expect(host.callsOf('brivet_usage_settle')).toEqual([]);
  });

  it('lets a failed settlement replace the outcome, without telling the window', async () => {
    desktop(() => {
      throw 'Usage settlement failed.';
    });
    const changes = vi.fn();
    window.addEventListener('brivet-usage-changed', changes);
    await expect(withUsagePermit(context, request, async () => 'done')).rejects.toBe('Usage settlement failed.');
    window.removeEventListener('brivet-usage-changed', changes);
    expect(changes).toHaveBeenCalledTimes(1);
  });

  it('checks policies natively with the normalised copy, and reads the summary', async () => {
    const host = desktop();
    await checkUsagePolicy({ script: { ...script, args: ['a'] }, maxTokens: 3 });
    expect(host.callsOf('brivet_usage_validate')).toEqual([
      { policy: { script: { ...script, args: ['a'] }, maxTokens: 3 } },
    ]);
    await expect(checkUsagePolicy({ maxTokens: -1 })).rejects.toThrow('Invalid usage limit: maxTokens.');
    expect(host.callsOf('brivet_usage_validate')).toHaveLength(1);
    await expect(readUsageSummary(scope, 'brivet-hermes')).resolves.toEqual(summary);
  });
});
